// The run's data block (src/host/viewer/page.h describes it) and the meshes in its blob.

export function readRun(element) {
  const run = JSON.parse(element.textContent);
  if (run.format !== 'zelmo-viewer' || run.version !== 1) {
    throw new Error('not a zelmo viewer data block of version 1');
  }
  run.bytes = decodeBase64(run.blob);
  delete run.blob;
  return run;
}

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const align4 = (n) => (n + 3) & ~3;

// One mesh of "solids" or "tools", decoded: positions in drawing units (x, y, z a node), triangle
// indexes, edge points and the point count of each edge polyline.
export function decodeMesh(run, mesh) {
  const buffer = run.bytes.buffer;
  let at = run.bytes.byteOffset + mesh.offset;
  const take = (Type, count) => {
    const array = new Type(buffer, at, count);
    at = align4(at + count * Type.BYTES_PER_ELEMENT);
    return array;
  };
  const quantised = take(Uint16Array, mesh.nodes * 3);
  const indexes = take(mesh.nodes > 65536 ? Uint32Array : Uint16Array, mesh.triangles * 3);
  const edgeQuantised = take(Uint16Array, mesh.edge_points * 3);
  const edgeCounts = take(Uint32Array, mesh.edge_lines);
  return {
    positions: dequantise(quantised, mesh.box),
    indexes,
    edgePositions: dequantise(edgeQuantised, mesh.box),
    edgeCounts,
  };
}

function dequantise(quantised, box) {
  const out = new Float32Array(quantised.length);
  const scale = [0, 1, 2].map((a) => (box[a + 3] - box[a]) / 65535);
  for (let i = 0; i < quantised.length; i++) {
    const a = i % 3;
    out[i] = box[a] + quantised[i] * scale[a];
  }
  return out;
}

// The frame shown at `step`: the last one whose step is at most `step`, or -1 when there is none.
export function frameAt(frames, step) {
  let lo = 0, hi = frames.length - 1, found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (frames[mid].step <= step) { found = mid; lo = mid + 1; } else hi = mid - 1;
  }
  return found;
}

// Lines that have warnings, for marking their calls.
export function warningsByLine(run) {
  const byLine = new Map();
  for (const w of run.warnings) {
    if (!byLine.has(w.line)) byLine.set(w.line, []);
    byLine.get(w.line).push(w);
  }
  return byLine;
}
