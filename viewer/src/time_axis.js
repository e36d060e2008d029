// The machine's time beside the step axis. The calls of a machining program carry the time the
// move they serve ends at (`t`, seconds); this strip under the slider lays the steps out along
// that time, marks where the current step ends, and seeks to the step under a click. A run
// without times (a call script) leaves it hidden.

import { clearedCanvas, seekOnPointer } from './plots.js';

const COLORS = { done: 'rgba(109, 143, 179, 0.55)', tick: '#59626d', cursor: '#ffffff' };

// "1:05:03", "3:12", "0:07.5".
export function formatClock(seconds) {
  const s = Math.max(0, seconds);
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), rest = s % 60;
  const sec = s < 60 ? rest.toFixed(1).padStart(4, '0') : String(Math.floor(rest)).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}

// The time at the end of each step: a step without one (the start's calls) keeps the time before it.
export function stepTimes(steps) {
  let last = 0;
  return steps.map((s) => (last = Number.isFinite(s.t) ? Math.max(last, s.t) : last));
}

// The last step whose time is at most `time` (the first one when none is).
export function stepAt(times, time) {
  let lo = 0, hi = times.length - 1, found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (times[mid] <= time) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  return found;
}

export class TimeAxis {
  // box: the element holding `canvas` and `label`; it is shown only when the steps have times.
  constructor(box, canvas, label, steps, onSeek) {
    this.times = stepTimes(steps);
    this.total = this.times.length ? this.times[this.times.length - 1] : 0;
    this.canvas = canvas;
    this.label = label;
    this.step = 0;
    box.hidden = !steps.some((s) => Number.isFinite(s.t)) || !(this.total > 0);
    if (box.hidden) return;
    seekOnPointer(canvas, (fraction) => onSeek(stepAt(this.times, fraction * this.total)));
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  setStep(step) {
    this.step = step;
    if (!(this.total > 0)) return;
    this.label.textContent = `${formatClock(this.times[step])} / ${formatClock(this.total)}`;
    this.draw();
  }

  draw() {
    if (!(this.total > 0)) return;
    const { g, width, height, ratio } = clearedCanvas(this.canvas);
    const x = (t) => (t / this.total) * width;
    g.fillStyle = COLORS.done;
    g.fillRect(0, 0, x(this.times[this.step]), height);
    // Ticks about every tenth of the run, on a round number of seconds or minutes.
    const nice = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200];
    const every = nice.find((n) => this.total / n <= 10) ?? Math.ceil(this.total / 36000) * 3600;
    g.fillStyle = COLORS.tick;
    for (let t = every; t < this.total; t += every) g.fillRect(Math.round(x(t)), height / 2, ratio, height / 2);
    g.fillStyle = COLORS.cursor;
    g.fillRect(Math.round(x(this.times[this.step])) - ratio, 0, 2 * ratio, height);
  }
}
