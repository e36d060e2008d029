// The 3D view: the workpiece of the current frame and the tool, shaded with their B-rep edges,
// an orthographic camera with orbit, pan and zoom, the standard views and a triad.

import {
  AlwaysStencilFunc, AmbientLight, BackSide, Box3, BufferAttribute, BufferGeometry, Color,
  DecrementWrapStencilOp, DirectionalLight, DoubleSide, FrontSide, Group, IncrementWrapStencilOp,
  LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial, MeshPhongMaterial, NotEqualStencilFunc,
  OrthographicCamera, Plane, PlaneGeometry, Quaternion, ReplaceStencilOp, Scene, SRGBColorSpace,
  Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { decodeMesh } from './data.js';

const EDGE_COLOR = 0x15181c;
const TRIAD_SIZE = 84; // CSS pixels

// Where the camera looks from, relative to the target, and which way is up on the screen. The
// isometric corner is the PNG picture's, which the page's data gives (view.iso_from).
const VIEWS = {
  top: { from: [0, 0, 1], up: [0, 1, 0] },
  front: { from: [0, -1, 0], up: [0, 0, 1] },
  right: { from: [1, 0, 0], up: [0, 0, 1] },
};

function geometryOf(decoded) {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(decoded.positions, 3));
  geometry.setIndex(new BufferAttribute(decoded.indexes, 1));
  // Each face has nodes of its own, so normals average within a face and stay sharp between faces.
  geometry.computeVertexNormals();
  geometry.computeBoundingBox();
  return geometry;
}

// The edges share the surface's positions, so they lie exactly on it.
function edgesOf(decoded) {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(decoded.positions, 3));
  geometry.setIndex(new BufferAttribute(decoded.edges, 1));
  return geometry;
}

function colorOf(rgb) {
  return new Color().setRGB(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, SRGBColorSpace);
}

// The section's clipping plane: three.js keeps what lies on the side of the normal, so the normal
// points away from the half taken away.
function sectionPlaneOf(section) {
  const axis = { x: 0, y: 1, z: 2 }[section.axis];
  const normal = new Vector3();
  normal.setComponent(axis, -section.removed_side);
  return new Plane(normal, section.removed_side * section.at);
}

// Where the clipped surface of a closed solid leaves its inside open, the cap is drawn: back faces
// count up and front faces down in the stencil over the whole depth, so a pixel whose ray passes
// the plane inside the material is left non-zero, whichever side the camera is on.
function stencilPass(geometry, plane, side, op) {
  const mesh = new Mesh(geometry, new MeshBasicMaterial({
    side, clippingPlanes: [plane], depthWrite: false, depthTest: false, colorWrite: false,
    stencilWrite: true, stencilFunc: AlwaysStencilFunc, stencilFail: op, stencilZFail: op, stencilZPass: op,
  }));
  mesh.renderOrder = 1;
  return mesh;
}

// A mesh of the data as a three.js group: the shaded surface and its edges, cut by `plane` when
// one is given.
export function objectOf(run, mesh, plane = null) {
  const decoded = decodeMesh(run, mesh);
  const clippingPlanes = plane ? [plane] : [];
  const geometry = geometryOf(decoded);
  const surface = new Mesh(geometry, new MeshPhongMaterial({
    color: colorOf(mesh.color), side: DoubleSide, shininess: 18, specular: 0x222222, clippingPlanes,
    // Surfaces drawn a little behind their edges, so the edges lying on them stay visible.
    polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1,
  }));
  const edges = new LineSegments(edgesOf(decoded), new LineBasicMaterial({ color: EDGE_COLOR, clippingPlanes }));
  edges.userData.isEdges = true;
  const group = new Group();
  group.add(surface, edges);
  if (plane) {
    group.add(stencilPass(geometry, plane, BackSide, IncrementWrapStencilOp),
      stencilPass(geometry, plane, FrontSide, DecrementWrapStencilOp));
  }
  return group;
}

// The cut faces: the plane itself, over the run's box, drawn only where the stencil passes left
// material (after them: renderOrder 2), resetting the stencil as it goes.
function capOf(section, plane, bounds) {
  const size = bounds.getSize(new Vector3()).length() * 2 + 1;
  const cap = new Mesh(new PlaneGeometry(size, size), new MeshPhongMaterial({
    color: colorOf(section.color), side: DoubleSide, shininess: 0,
    stencilWrite: true, stencilRef: 0, stencilFunc: NotEqualStencilFunc,
    stencilFail: ReplaceStencilOp, stencilZFail: ReplaceStencilOp, stencilZPass: ReplaceStencilOp,
  }));
  cap.quaternion.setFromUnitVectors(new Vector3(0, 0, 1), plane.normal);
  plane.coplanarPoint(cap.position);
  const centre = bounds.getCenter(new Vector3());
  cap.position.add(centre.sub(plane.normal.clone().multiplyScalar(plane.normal.dot(centre))));
  cap.renderOrder = 2;
  cap.onAfterRender = (renderer) => renderer.clearStencil();
  return cap;
}

export class View {
  constructor(container, run) {
    this.run = run;
    this.container = container;
    this.renderer = new WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true, stencil: true });
    this.renderer.localClippingEnabled = true;
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setClearColor(0x000000, 0); // the stage's gradient shows through
    this.renderer.autoClear = false;
    container.appendChild(this.renderer.domElement);

    this.scene = new Scene();
    this.camera = new OrthographicCamera(-1, 1, 1, -1, -1e6, 1e6);
    this.camera.up.set(0, 0, 1);
    this.scene.add(new AmbientLight(0xffffff, 0.55));
    // A light fixed to the camera, up and to the left of it, so whatever faces the viewer is lit.
    this.headlight = new DirectionalLight(0xffffff, 2.1);
    this.headlight.position.set(-0.5, 1, 1.5);
    this.camera.add(this.headlight);
    this.scene.add(this.camera);

    this.workpiece = new Group();
    this.scene.add(this.workpiece);
    this.solidObjects = new Map(); // index into run.solids -> object, made when first shown
    this.toolObjects = new Map();
    this.tool = null;
    this.showEdges = true;
    this.toolVisible = true;

    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.screenSpacePanning = true;
    this.controls.zoomToCursor = true;
    this.controls.addEventListener('change', () => this.requestRender());

    this.makeTriad();
    this.bounds = this.runBounds();
    // The section cuts the workpiece, never the tool, as the PNG picture does.
    this.sectionPlane = run.section ? sectionPlaneOf(run.section) : null;
    this.cap = run.section ? capOf(run.section, this.sectionPlane, this.bounds) : null;
    if (this.cap) this.scene.add(this.cap);
    this.resize();
    new ResizeObserver(() => this.resize()).observe(container);
  }

  // The box the standard views fit: the finished workpiece and the tool wherever it went. Solids
  // of earlier frames are left out, so a small placeholder far from the stock does not shrink the part.
  runBounds() {
    const box = new Box3();
    const addBox = (b, at = [0, 0, 0]) => {
      box.expandByPoint(new Vector3(b[0] + at[0], b[1] + at[1], b[2] + at[2]));
      box.expandByPoint(new Vector3(b[3] + at[0], b[4] + at[1], b[5] + at[2]));
    };
    const frames = this.run.frames;
    if (frames.length) for (const s of frames[frames.length - 1].solids) addBox(this.run.solids[s].box);
    for (const step of this.run.steps) {
      // A turned tool's box is not its placed box: its position alone then.
      if (step.tool >= 0 && step.at) addBox(step.turn ? [0, 0, 0, 0, 0, 0] : this.run.tools[step.tool].box, step.at);
    }
    if (box.isEmpty()) for (const mesh of this.run.solids) addBox(mesh.box);
    if (box.isEmpty()) box.set(new Vector3(-50, -50, -50), new Vector3(50, 50, 50));
    return box;
  }

  makeTriad() {
    this.triadScene = new Scene();
    this.triadCamera = new OrthographicCamera(-1.6, 1.6, 1.6, -1.6, -10, 10);
    const axes = [[1, 0, 0, 0xc62828], [0, 1, 0, 0x2e7d32], [0, 0, 1, 0x1565c0]];
    for (const [x, y, z, color] of axes) {
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new BufferAttribute(new Float32Array([0, 0, 0, x, y, z]), 3));
      this.triadScene.add(new LineSegments(geometry, new LineBasicMaterial({ color })));
    }
    this.triadLabels = [...document.querySelectorAll('#triad-labels span')];
  }

  resize() {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    this.renderer.setSize(width, height, false);
    const aspect = width / height;
    const half = this.camera.userData.half || 1;
    this.camera.left = -half * aspect;
    this.camera.right = half * aspect;
    this.camera.top = half;
    this.camera.bottom = -half;
    this.camera.updateProjectionMatrix();
    this.requestRender();
  }

  // Looks at the whole run from one of VIEWS, everything fitted with a margin.
  setView(name) {
    const view = VIEWS[name] || { from: this.run.view.iso_from, up: [0, 0, 1] };
    const center = this.bounds.getCenter(new Vector3());
    const radius = Math.max(this.bounds.getSize(new Vector3()).length() / 2, 1e-3);
    const from = new Vector3(...view.from).normalize();
    this.camera.up.set(0, 0, 1);
    // Straight down the Z axis the up direction is undefined: nudge it so +Y is up on the screen.
    if (name === 'top') from.add(new Vector3(0, -1e-4, 0)).normalize();
    this.camera.position.copy(center).addScaledVector(from, radius * 4);
    this.camera.userData.half = radius * 1.08;
    // Depth only over the run's space: a tight range keeps the depth buffer fine enough for edges.
    this.camera.near = radius * 0.05;
    this.camera.far = radius * 12;
    this.camera.zoom = 1;
    this.controls.target.copy(center);
    this.camera.lookAt(center);
    this.resize();
    this.controls.update();
    this.currentView = name;
  }

  fit() { this.setView(this.currentView && this.currentView !== 'fit' ? this.currentView : 'iso'); }

  // Shows frame `index` of run.frames (-1: no solid).
  // Returns how many solids it shows.
  showFrame(index) {
    if (index === this.frameIndex) return this.workpiece.children.length;
    this.frameIndex = index;
    this.workpiece.clear();
    const solids = index >= 0 ? this.run.frames[index].solids : [];
    for (const s of solids) {
      if (!this.solidObjects.has(s)) this.solidObjects.set(s, objectOf(this.run, this.run.solids[s], this.sectionPlane));
      const object = this.solidObjects.get(s);
      this.applyEdges(object);
      this.workpiece.add(object);
    }
    this.requestRender();
    return this.workpiece.children.length;
  }

  // Puts tool `index` of run.tools (-1: none) at a placement, the rotation a quaternion.
  showTool(index, at, turn) {
    if (this.tool) this.scene.remove(this.tool);
    this.tool = null;
    if (index >= 0 && at && this.toolVisible) {
      if (!this.toolObjects.has(index)) this.toolObjects.set(index, objectOf(this.run, this.run.tools[index]));
      this.tool = this.toolObjects.get(index);
      this.applyEdges(this.tool);
      this.tool.position.set(at[0], at[1], at[2]);
      if (turn) this.tool.quaternion.set(turn[0], turn[1], turn[2], turn[3]);
      else this.tool.quaternion.identity();
      this.scene.add(this.tool);
    }
    this.requestRender();
  }

  applyEdges(object) {
    for (const child of object.children) if (child.userData.isEdges) child.visible = this.showEdges;
  }

  setEdges(on) {
    this.showEdges = on;
    for (const object of this.workpiece.children) this.applyEdges(object);
    if (this.tool) this.applyEdges(this.tool);
    this.requestRender();
  }

  // Where a model point lands on the page, in CSS pixels from the top left of the viewport.
  project(point) {
    const v = new Vector3(...point).project(this.camera);
    const rect = this.renderer.domElement.getBoundingClientRect();
    return { x: rect.left + (v.x + 1) / 2 * rect.width, y: rect.top + (1 - v.y) / 2 * rect.height };
  }

  requestRender() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => { this.pending = false; this.render(); });
  }

  render() {
    const r = this.renderer;
    const width = this.container.clientWidth, height = this.container.clientHeight;
    r.setViewport(0, 0, width, height);
    r.setScissorTest(false);
    r.clear();
    r.render(this.scene, this.camera);

    // The triad in the lower left corner, turned as the model is.
    r.clearDepth();
    r.setScissorTest(true);
    r.setScissor(8, 8, TRIAD_SIZE, TRIAD_SIZE);
    r.setViewport(8, 8, TRIAD_SIZE, TRIAD_SIZE);
    this.triadCamera.quaternion.copy(this.camera.quaternion);
    this.triadCamera.position.set(0, 0, 0);
    this.triadCamera.updateMatrixWorld();
    r.render(this.triadScene, this.triadCamera);
    r.setScissorTest(false);
    const axes = [[1.25, 0, 0], [0, 1.25, 0], [0, 0, 1.25]];
    axes.forEach((axis, i) => {
      const v = new Vector3(...axis).applyQuaternion(new Quaternion().copy(this.camera.quaternion).invert());
      const x = 8 + (v.x / 1.6 + 1) / 2 * TRIAD_SIZE;
      const y = height - 8 - (v.y / 1.6 + 1) / 2 * TRIAD_SIZE;
      this.triadLabels[i].style.left = `${x}px`;
      this.triadLabels[i].style.top = `${y}px`;
    });
  }
}
