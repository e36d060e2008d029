// The run's data block (src/cli/viewer/page.h describes it) and the meshes in its blob.

export function readRun(element) {
  const run = JSON.parse(element.textContent);
  if (run.format !== 'zelmo-viewer' || run.version !== 2) {
    throw new Error('not a zelmo viewer data block of version 2');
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

// One face of "faces", decoded: positions in drawing units (x, y, z a node), triangle indexes, and
// its edge polylines as node indexes with the point count of each.
function decodeFace(run, face) {
  const buffer = run.bytes.buffer;
  let at = run.bytes.byteOffset + face.offset;
  const take = (Type, count) => {
    const array = new Type(buffer, at, count);
    at = align4(at + count * Type.BYTES_PER_ELEMENT);
    return array;
  };
  const Index = face.nodes > 65536 ? Uint32Array : Uint16Array;
  const positions = dequantise(take(Uint16Array, face.nodes * 3), face.box);
  const indexes = take(Index, face.triangles * 3);
  const edgeCounts = take(Uint32Array, face.edges);
  const edgePoints = take(Index, face.edge_points);
  return { positions, indexes, edgeCounts, edgePoints };
}

// A mesh of "solids" or "tools" as one buffer of its faces: positions, triangle indexes, and the
// edges as pairs of indexes (line segments).
export function decodeMesh(run, mesh) {
  const faces = mesh.faces.map((f) => decodeFace(run, run.faces[f]));
  let nodes = 0, corners = 0, segments = 0;
  for (const face of faces) {
    nodes += face.positions.length / 3;
    corners += face.indexes.length;
    segments += face.edgePoints.length - face.edgeCounts.length;
  }
  const positions = new Float32Array(nodes * 3);
  const Index = nodes > 65535 ? Uint32Array : Uint16Array;
  const indexes = new Index(corners);
  const edges = new Index(Math.max(0, segments) * 2);
  let node = 0, corner = 0, edge = 0;
  for (const face of faces) {
    positions.set(face.positions, node * 3);
    for (let i = 0; i < face.indexes.length; i++) indexes[corner++] = node + face.indexes[i];
    let point = 0;
    for (const count of face.edgeCounts) {
      for (let i = 1; i < count; i++) {
        edges[edge++] = node + face.edgePoints[point + i - 1];
        edges[edge++] = node + face.edgePoints[point + i];
      }
      point += count;
    }
    node += face.positions.length / 3;
  }
  return { positions, indexes, edges: edges.subarray(0, edge) };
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

// The warnings of each call: one about a call (it has `step`) marks that call alone, one about a
// line every call of the line. Gives (index, step) => [warning, ...].
export function warningsOfSteps(run) {
  const byLine = new Map();
  const byStep = new Map();
  for (const w of run.warnings) {
    const [map, key] = w.step === undefined ? [byLine, w.line] : [byStep, w.step];
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(w);
  }
  return (index, step) => [...(byStep.get(index) || []), ...(byLine.get(step.line) || [])];
}
