// The viewer page: replays a zelmo run step by step. Every text that comes from the run (script
// lines, operation names, messages) goes into the page as text (textContent), never as markup.

import { frameAt, readRun, warningsOfSteps } from './data.js';
import { DeviationView } from './deviation.js';
import { Plot } from './plots.js';
import { TimeAxis } from './time_axis.js';
import { View } from './scene.js';

const $ = (id) => document.getElementById(id);
const SPEEDS = [1, 2, 5, 10, 25, 50, 100, 250, 1000];

function formatVolume(v) { return `${v.toFixed(2)} mm³`; }
function formatMs(ms) { return ms >= 100 ? `${ms.toFixed(0)} ms` : `${ms.toFixed(2)} ms`; }
function formatSeconds(s) { return s >= 60 ? `${Math.floor(s / 60)} min ${Math.round(s % 60)} s` : `${s.toFixed(2)} s`; }

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

class Player {
  constructor(run) {
    this.run = run;
    this.steps = run.steps;
    this.warningsOf = warningsOfSteps(run);
    this.view = new View($('view'), run);
    this.step = -1;
    this.playing = false;
    this.position = 0; // steps, fractional while playing: the tool glides between calls

    this.fillHeader();
    this.fillCalls();
    this.makeTransport();
    this.timeAxis = new TimeAxis($('time-axis'), $('time-canvas'), $('time-label'), this.steps, (i) => { this.pause(); this.seek(i); });
    this.plots = [
      new Plot($('plot-removed'), this.steps.map((s) => s.removed), 'area', (i) => this.seek(i)),
      new Plot($('plot-ms'), this.steps.map((s) => s.ms), 'bars', (i) => this.seek(i), this.steps.map((s) => !s.ok)),
    ];
    const maxRemoved = Math.max(0, ...this.steps.map((s) => s.removed));
    $('plot-removed-max').textContent = `(up to ${formatVolume(maxRemoved)})`;
    $('plot-ms-max').textContent = `(scale ${formatMs(this.plots[1].max)})`;

    this.deviation = new DeviationView(run, this.view, $('design'), (line) => {
      const step = this.steps.findIndex((s) => s.line === line);
      if (step >= 0) { this.pause(); this.seek(step); }
    });

    this.view.setView('iso');
    this.seek(this.steps.length - 1); // open on the finished part
  }

  fillHeader() {
    const run = this.run;
    document.title = `${run.title} · zelmo viewer`;
    $('title').textContent = run.title;
    const failed = this.steps.filter((s) => !s.ok).length;
    const seconds = this.steps.reduce((sum, s) => sum + s.ms, 0) / 1000;
    const last = this.steps.length ? this.steps[this.steps.length - 1].removed : 0;
    const summary = $('summary');
    const part = (label, value, bad) => {
      const span = el('span', bad ? 'bad' : '');
      span.append(`${label} `, el('b', '', value));
      summary.append(span, '  ');
    };
    part('calls', String(this.steps.length));
    part('failed', String(failed), failed > 0);
    if (run.warnings.length) part('warnings', String(run.warnings.length), true);
    part('removed', formatVolume(last));
    if (run.stock_volume > 0) part('of stock', `${(100 * last / run.stock_volume).toFixed(1)} %`);
    part('call time', formatSeconds(seconds));
  }

  fillCalls() {
    const list = $('calls');
    const failed = this.steps.filter((s) => !s.ok).length;
    $('calls-count').textContent = `${this.steps.length}${failed ? ` · ${failed} failed` : ''}`;
    const fragment = document.createDocumentFragment();
    this.rows = this.steps.map((step, i) => {
      const row = el('li');
      const warned = this.warningsOf(i, step);
      row.dataset.step = String(i);
      if (!step.ok) row.classList.add('failed');
      if (warned.length) row.classList.add('warned');
      row.title = !step.ok ? step.error : warned.map((w) => `${w.kind}: ${w.message}`).join('\n');
      row.append(
        el('span', 'mark', !step.ok ? '✕' : warned.length ? '⚠' : ''),
        el('span', 'index', String(i + 1)),
        el('span', 'line', String(step.line)),
        el('span', 'op', step.op),
        el('span', 'ms', step.ms.toFixed(2)),
      );
      fragment.append(row);
      return row;
    });
    list.append(fragment);
    list.addEventListener('click', (event) => {
      const row = event.target.closest('li');
      if (row) { this.pause(); this.seek(Number(row.dataset.step)); }
    });
  }

  makeTransport() {
    const slider = $('slider');
    slider.max = String(Math.max(0, this.steps.length - 1));
    slider.addEventListener('input', () => { this.pause(); this.seek(Number(slider.value)); });
    $('play').addEventListener('click', () => (this.playing ? this.pause() : this.play()));
    $('back').addEventListener('click', () => { this.pause(); this.seek(this.step - 1); });
    $('forward').addEventListener('click', () => { this.pause(); this.seek(this.step + 1); });
    $('to-start').addEventListener('click', () => { this.pause(); this.seek(0); });
    $('to-end').addEventListener('click', () => { this.pause(); this.seek(this.steps.length - 1); });

    const speed = $('speed');
    // By default the whole run plays in about 20 seconds.
    const wanted = this.steps.length / 20;
    const chosen = SPEEDS.reduce((best, s) => (Math.abs(Math.log(s / wanted)) < Math.abs(Math.log(best / wanted)) ? s : best), SPEEDS[0]);
    for (const s of SPEEDS) {
      const option = el('option', '', `${s} steps/s`);
      option.value = String(s);
      option.selected = s === chosen;
      speed.append(option);
    }

    for (const button of document.querySelectorAll('#views button')) {
      button.addEventListener('click', () => (button.dataset.view === 'fit' ? this.view.fit() : this.view.setView(button.dataset.view)));
    }
    $('show-edges').addEventListener('change', (event) => this.view.setEdges(event.target.checked));
    $('show-tool').addEventListener('change', (event) => {
      this.view.toolVisible = event.target.checked;
      this.placeTool(this.position);
    });

    document.addEventListener('keydown', (event) => {
      // Form controls keep their own keys; the slider moves itself and fires 'input'.
      if (event.target.closest && event.target.closest('select, button, input[type=checkbox]')) return;
      if (event.target === slider && event.key !== ' ') return;
      const keys = {
        ' ': () => (this.playing ? this.pause() : this.play()),
        ArrowLeft: () => { this.pause(); this.seek(this.step - 1); },
        ArrowRight: () => { this.pause(); this.seek(this.step + 1); },
        Home: () => { this.pause(); this.seek(0); },
        End: () => { this.pause(); this.seek(this.steps.length - 1); },
        f: () => this.view.fit(),
      };
      const action = keys[event.key];
      if (action) { event.preventDefault(); action(); }
    });
  }

  // Shows step i: the workpiece of its frame, the tool where the call left it, its line and figures.
  seek(i, position = i) {
    if (this.steps.length === 0) { this.view.showFrame(-1); $('empty-note').hidden = false; return; }
    i = Math.max(0, Math.min(this.steps.length - 1, i));
    this.position = Math.max(i, Math.min(position, this.steps.length - 1));
    if (i !== this.step) {
      this.step = i;
      const frame = frameAt(this.run.frames, i);
      $('empty-note').hidden = this.view.showFrame(frame) > 0;
      this.showStep(i);
    }
    this.placeTool(this.position);
  }

  // The tool between step ⌊p⌋ and the next one, in proportion; at a whole step, where that call left it.
  placeTool(p) {
    const i = Math.floor(p), t = p - i;
    const a = this.steps[i], b = this.steps[i + 1];
    if (!a) return;
    if (t > 0 && b && b.tool === a.tool && a.at && b.at) {
      const at = a.at.map((v, k) => v + (b.at[k] - v) * t);
      this.view.showTool(a.tool, at, a.turn);
    } else {
      this.view.showTool(a.tool, a.at, a.turn);
    }
  }

  showStep(i) {
    const step = this.steps[i];
    $('slider').value = String(i);
    $('step-count').textContent = `${i + 1} / ${this.steps.length}`;
    $('step-line').textContent = `${this.run.source.name}:${step.line}`;
    $('step-op').textContent = step.op;
    $('step-ms').textContent = formatMs(step.ms);
    const removed = $('step-removed');
    removed.textContent = formatVolume(step.removed);
    removed.dataset.value = String(step.removed);
    const status = $('step-status');
    status.textContent = step.ok ? 'ok' : 'failed';
    status.className = `status ${step.ok ? 'ok' : 'failed'}`;
    $('step-source').textContent = this.run.source.lines[String(step.line)] ?? '';
    const error = $('step-error');
    const warned = this.warningsOf(i, step);
    const problems = [...(step.ok ? [] : [step.error]), ...warned.map((w) => `${w.kind}: ${w.message}`)];
    error.hidden = problems.length === 0;
    error.textContent = problems.join(' · ');

    for (const row of this.rows) row.classList.remove('current');
    this.rows.forEach((row, k) => row.classList.toggle('past', k < i));
    this.rows[i].classList.add('current');
    this.rows[i].scrollIntoView({ block: 'nearest' });
    for (const plot of this.plots || []) plot.setStep(i);
    if (this.deviation) this.deviation.setStep(i, this.steps.length - 1);
    if (this.timeAxis) this.timeAxis.setStep(i);
  }

  play() {
    if (this.steps.length < 2) return;
    if (this.step >= this.steps.length - 1) this.seek(0);
    this.playing = true;
    $('play').classList.add('playing');
    $('play').setAttribute('aria-label', 'Pause');
    let last = performance.now();
    const tick = (now) => {
      if (!this.playing) return;
      const rate = Number($('speed').value);
      const next = Math.min(this.steps.length - 1, this.position + (now - last) / 1000 * rate);
      last = now;
      this.seek(Math.floor(next), next);
      if (next >= this.steps.length - 1) { this.pause(); return; }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  pause() {
    this.playing = false;
    $('play').classList.remove('playing');
    $('play').setAttribute('aria-label', 'Play');
  }
}

function start() {
  let run;
  try {
    run = readRun($('zelmo-data'));
  } catch (error) {
    document.body.textContent = `This viewer file is damaged: ${error.message}`;
    return;
  }
  const player = new Player(run);
  // For tests and for the console: read-only views of the state, and where model points land.
  window.zelmoViewer = {
    get step() { return player.step; },
    get stepCount() { return run.steps.length; },
    get frame() { return frameAt(run.frames, player.step); },
    get section() { return run.section ?? null; },
    get design() { return run.design ?? null; },
    get machineTime() { return $('time-axis').hidden ? null : $('time-label').textContent; },
    project: (point) => player.view.project(point),
    seek: (i) => player.seek(i),
    ready: true,
  };
}

start();
