// The two small plots under the slider: removed volume over the steps and the time of each call,
// with a cursor at the current step. Clicking or dragging on a plot seeks to the step under it.

const COLORS = { fill: 'rgba(240, 168, 48, 0.28)', line: '#f0a830', bar: '#6d8fb3', slow: '#e5534b',
  failed: '#e5534b', cursor: '#ffffff', grid: '#2c323a' };

// Calls `onSeek` with where along the canvas (0 to 1) a click or a drag is.
export function seekOnPointer(canvas, onSeek) {
  const seek = (event) => {
    const rect = canvas.getBoundingClientRect();
    onSeek((event.clientX - rect.left) / rect.width);
  };
  canvas.addEventListener('pointerdown', (event) => {
    canvas.setPointerCapture(event.pointerId);
    seek(event);
  });
  canvas.addEventListener('pointermove', (event) => { if (event.buttons & 1) seek(event); });
}

// The canvas sized to its box in device pixels and cleared, with its 2D context.
export function clearedCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, width, height);
  return { g, width, height, ratio };
}

export class Plot {
  // values: one number a step; kind: 'area' (cumulative) or 'bars'.
  constructor(canvas, values, kind, onSeek, failed = []) {
    this.canvas = canvas;
    this.values = values;
    this.kind = kind;
    this.failed = failed;
    this.step = 0;
    // Bars are scaled to a high percentile, so one slow call does not flatten all the others.
    const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
    const top = kind === 'bars' ? sorted[Math.floor((sorted.length - 1) * 0.98)] : sorted[sorted.length - 1];
    this.max = top > 0 ? top : 1;
    seekOnPointer(canvas, (fraction) => {
      const n = values.length;
      if (n > 0) onSeek(Math.max(0, Math.min(n - 1, Math.floor(fraction * n))));
    });
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  setStep(step) {
    this.step = step;
    this.draw();
  }

  draw() {
    const { g, width, height, ratio } = clearedCanvas(this.canvas);
    const n = this.values.length;
    if (n === 0) return;
    const pad = 3 * ratio;
    const x = (i) => (i / n) * width;
    const y = (v) => height - pad - Math.min(1, Math.max(0, v / this.max)) * (height - 2 * pad);

    g.strokeStyle = COLORS.grid;
    g.lineWidth = 1;
    for (const f of [0.5, 1]) {
      g.beginPath();
      g.moveTo(0, y(this.max * f) + 0.5);
      g.lineTo(width, y(this.max * f) + 0.5);
      g.stroke();
    }

    if (this.kind === 'area') {
      g.beginPath();
      g.moveTo(0, y(0));
      for (let i = 0; i < n; i++) {
        g.lineTo(x(i), y(this.values[i]));
        g.lineTo(x(i + 1), y(this.values[i]));
      }
      g.lineTo(width, y(0));
      g.closePath();
      g.fillStyle = COLORS.fill;
      g.fill();
      g.beginPath();
      for (let i = 0; i < n; i++) {
        g.lineTo(x(i), y(this.values[i]));
        g.lineTo(x(i + 1), y(this.values[i]));
      }
      g.strokeStyle = COLORS.line;
      g.lineWidth = 1.5 * ratio;
      g.stroke();
    } else {
      const barWidth = Math.max(1, width / n - (n < width / 3 ? ratio : 0));
      for (let i = 0; i < n; i++) {
        const v = this.values[i];
        g.fillStyle = this.failed[i] ? COLORS.failed : v > this.max ? COLORS.slow : COLORS.bar;
        const top = y(v);
        g.fillRect(x(i), top, barWidth, height - pad - top + pad);
      }
    }

    // The current step: a band as wide as one step, at least a line.
    const cx = x(this.step), cw = Math.max(2 * ratio, width / n);
    g.fillStyle = 'rgba(255, 255, 255, 0.18)';
    g.fillRect(cx, 0, cw, height);
    g.fillStyle = COLORS.cursor;
    g.fillRect(cx + cw / 2 - ratio / 2, 0, ratio, height);
  }
}
