// The comparison with the design (zelmo --design): its pieces drawn over the finished part (gouges
// red, excesses blue, pieces within tolerance grey, each in the colour its mesh carries), a legend,
// and a list of the pieces where a gouge's line jumps to the first call made for it.

import { objectOf } from './scene.js';

const LEGEND = [['gouge', [220, 30, 30]], ['excess', [40, 90, 230]], ['within tolerance', [150, 150, 150]]];

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function swatch(rgb) {
  const box = el('span', 'swatch');
  box.style.background = `rgb(${rgb.join(',')})`;
  return box;
}

export class DeviationView {
  // `panel` is filled in; `seekLine(line)` shows the first call of that line. Nothing happens for a
  // run without a design.
  constructor(run, view, panel, seekLine) {
    this.design = run.design ?? null;
    this.view = view;
    if (!this.design) return;
    this.pieces = this.design.pieces.map((piece) => {
      const object = objectOf(run, piece.mesh);
      // An excess lies on the part's own faces: drawn in front of them, not fighting them.
      if (piece.kind === 'excess')
        for (const child of object.children) if (child.material?.polygonOffset) child.material.polygonOffsetFactor = -1;
      object.visible = false;
      view.scene.add(object);
      return object;
    });
    this.fill(panel, seekLine);
  }

  fill(panel, seekLine) {
    panel.hidden = false;
    const head = el('div', 'panel-head');
    head.append(el('span', '', 'Design'), el('span', this.design.verdict === 'ok' ? 'ok' : 'bad', this.design.verdict));
    const legend = el('div', 'legend');
    for (const [name, rgb] of LEGEND) legend.append(swatch(rgb), el('span', '', name));
    const list = el('ol', 'pieces');
    for (const piece of this.design.pieces) {
      const row = el('li', piece.within_tolerance ? 'within' : piece.kind);
      row.append(el('span', '', `${piece.kind} ${piece.number}`),
        el('span', 'mono', `${piece.volume.toFixed(3)} mm³`), el('span', 'mono', `${piece.depth.toFixed(3)} mm deep`));
      for (const line of piece.lines ?? []) {
        const jump = el('button', 'line', `line ${line}`);
        jump.title = 'Show the first call of this line';
        jump.addEventListener('click', () => seekLine(line));
        row.append(jump);
      }
      list.append(row);
    }
    panel.append(head, legend, list);
  }

  // The pieces belong to the finished part: shown at the last step only.
  setStep(i, last) {
    if (!this.design) return;
    for (const object of this.pieces) object.visible = i === last;
    this.view.requestRender();
  }
}
