// The React renderer: keeps the committed tree of host elements and writes it as the render
// tree JSON the host reads. Node ids are given once per host element and stay stable across
// renders; callbacks become handler ids made of the node id and the prop path, so the same
// callback keeps its id while its node lives.

import Reconciler from "react-reconciler";
import { DefaultEventPriority, DiscreteEventPriority, LegacyRoot } from "react-reconciler/constants";
import type { ReactNode } from "react";

// Children are kept in a doubly linked list, so that React's removals and insertions cost the
// same in a list of five hundred as in a list of five (an array's search and splice made a
// keystroke that changes most of a long list quadratic); `children` is the array of them in
// order, rebuilt from the links when a change made it stale.
export interface Parent {
  children: Instance[];
  first?: Instance;
  last?: Instance;
  stale?: boolean;
}
interface Links {
  hidden?: boolean;
  parent?: Parent;
  prev?: Instance;
  next?: Instance;
}
export interface ElementInstance extends Parent, Links {
  id: number;
  type: string;
  props: Record<string, unknown>;
}
export interface TextInstance extends Links {
  id: 0;
  type: "#text";
  text: string;
}
export type Instance = ElementInstance | TextInstance;

export interface Container extends Parent {
  onCommit: () => void;
}

// A host element of this type carries an element-valued prop of its parent: its first element
// child becomes the parent's prop named by "name".
export const PROP_SLOT = "__prop";

let nextNodeId = 1;

function unlink(child: Instance) {
  const parent = child.parent;
  if (!parent) return;
  if (child.prev) child.prev.next = child.next;
  else parent.first = child.next;
  if (child.next) child.next.prev = child.prev;
  else parent.last = child.prev;
  child.parent = child.prev = child.next = undefined;
  parent.stale = true;
}

function removeFrom(parent: Parent, child: Instance) {
  if (child.parent === parent) unlink(child);
}

function appendTo(parent: Parent, child: Instance) {
  unlink(child);
  child.prev = parent.last;
  if (parent.last) parent.last.next = child;
  else parent.first = child;
  parent.last = child;
  child.parent = parent;
  parent.stale = true;
}

function insertInto(parent: Parent, child: Instance, before: Instance) {
  if (before === child) return;
  if (before.parent !== parent) {
    appendTo(parent, child);
    return;
  }
  unlink(child);
  child.prev = before.prev;
  child.next = before;
  if (before.prev) before.prev.next = child;
  else parent.first = child;
  before.prev = child;
  child.parent = parent;
  parent.stale = true;
}

// The children of a parent in order.
export function childrenOf(parent: Parent): Instance[] {
  if (parent.stale) {
    const list: Instance[] = [];
    for (let child = parent.first; child; child = child.next) list.push(child);
    parent.children = list;
    parent.stale = false;
  }
  return parent.children;
}

let currentPriority = 0;

const hasOwn = Object.prototype.hasOwnProperty;

// A host element's props without its children. Every element of a long list comes through here
// on each render, and this loop took the engine about half the time of an object rest pattern.
function withoutChildren(props: Record<string, unknown>): Record<string, unknown> {
  const rest: Record<string, unknown> = {};
  for (const key in props) if (key !== "children" && hasOwn.call(props, key)) rest[key] = props[key];
  return rest;
}

const hostConfig = {
  supportsMutation: true,
  supportsPersistence: false,
  supportsHydration: false,
  isPrimaryRenderer: true,
  supportsMicrotasks: true,
  scheduleMicrotask: (fn: () => void) => Promise.resolve().then(fn),
  scheduleTimeout: (fn: () => void, ms?: number) => setTimeout(fn, ms),
  cancelTimeout: (handle: unknown) => clearTimeout(handle as number),
  noTimeout: -1,
  rendererPackageName: "kestrova",
  rendererVersion: "1.0.0",

  createInstance(type: string, props: Record<string, unknown>): ElementInstance {
    return { id: nextNodeId++, type, props: withoutChildren(props), children: [] };
  },
  createTextInstance(text: string): TextInstance {
    return { id: 0, type: "#text", text };
  },
  appendInitialChild(parent: ElementInstance, child: Instance) {
    appendTo(parent, child);
  },
  appendChild(parent: ElementInstance, child: Instance) {
    appendTo(parent, child);
  },
  appendChildToContainer(container: Container, child: Instance) {
    appendTo(container, child);
  },
  insertBefore(parent: ElementInstance, child: Instance, before: Instance) {
    insertInto(parent, child, before);
  },
  insertInContainerBefore(container: Container, child: Instance, before: Instance) {
    insertInto(container, child, before);
  },
  removeChild(parent: ElementInstance, child: Instance) {
    removeFrom(parent, child);
  },
  removeChildFromContainer(container: Container, child: Instance) {
    removeFrom(container, child);
  },
  clearContainer(container: Container) {
    while (container.first) unlink(container.first);
    container.children = [];
    container.stale = false;
  },
  commitUpdate(instance: ElementInstance, _type: string, _old: Record<string, unknown>, next: Record<string, unknown>) {
    instance.props = withoutChildren(next);
  },
  commitTextUpdate(instance: TextInstance, _old: string, next: string) {
    instance.text = next;
  },
  resetTextContent() {},
  hideInstance(instance: Instance) {
    instance.hidden = true;
  },
  unhideInstance(instance: Instance) {
    instance.hidden = false;
  },
  hideTextInstance(instance: Instance) {
    instance.hidden = true;
  },
  unhideTextInstance(instance: Instance) {
    instance.hidden = false;
  },
  finalizeInitialChildren: () => false,
  shouldSetTextContent: () => false,
  getRootHostContext: () => ({}),
  getChildHostContext: (parent: object) => parent,
  getPublicInstance: (instance: Instance) => instance,
  prepareForCommit: () => null,
  resetAfterCommit(container: Container) {
    container.onCommit();
  },
  preparePortalMount() {},
  detachDeletedInstance() {},
  commitMount() {},
  getInstanceFromNode: () => null,
  beforeActiveInstanceBlur() {},
  afterActiveInstanceBlur() {},
  prepareScopeUpdate() {},
  getInstanceFromScope: () => null,
  setCurrentUpdatePriority(priority: number) {
    currentPriority = priority;
  },
  getCurrentUpdatePriority: () => currentPriority,
  resolveUpdatePriority: () => currentPriority || DefaultEventPriority,
  shouldAttemptEagerTransition: () => false,
  trackSchedulerEvent() {},
  resolveEventType: () => null,
  resolveEventTimeStamp: () => Date.now(),
  requestPostPaintCallback() {},
  maySuspendCommit: () => false,
  preloadInstance: () => true,
  startSuspendingCommit() {},
  suspendInstance() {},
  waitForCommitToBeReady: () => null,
  NotPendingTransition: null,
  HostTransitionContext: { $$typeof: Symbol.for("react.context"), _currentValue: null, _currentValue2: null, Provider: null, Consumer: null },
  resetFormInstance() {},
  bindToConsole: undefined,
};

const reconciler = Reconciler(hostConfig as any);

export interface Root {
  container: Container;
  render(element: ReactNode): void;
  unmount(): void;
}

export function createRoot(onCommit: () => void, onError: (error: unknown) => void): Root {
  const container: Container = { children: [], onCommit };
  const fiberRoot = (reconciler.createContainer as any)(
    container, LegacyRoot, null, false, null, "", onError, onError, onError, null);
  return {
    container,
    render(element: ReactNode) {
      reconciler.updateContainer(element, fiberRoot, null, null);
    },
    unmount() {
      reconciler.updateContainer(null, fiberRoot, null, null);
    },
  };
}

export function batched<T>(fn: () => T): T {
  return reconciler.batchedUpdates(fn, undefined as any) as T;
}

// Updates made by a handler of the user's input get the priority of a discrete event, as a DOM
// renderer gives clicks and key presses: they render as soon as the handler returns, without a
// turn of the scheduler's timer.
export function discrete<T>(fn: () => T): T {
  const previous = currentPriority;
  currentPriority = DiscreteEventPriority;
  try {
    return batched(fn);
  } finally {
    currentPriority = previous;
  }
}

// ---------------------------------------------------------------- serialization

export type Handler = (...args: unknown[]) => unknown;

export interface Serialized {
  json: string;
  handlers: Map<string, Handler>;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (!value || typeof value !== "object") return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// Primitives come first and need no handler path: most props are texts, numbers and flags.
function serializeValue(value: unknown, handlers: Map<string, Handler>, path: string, depth: number): unknown {
  if (depth > 64) return null;
  switch (typeof value) {
    case "string":
    case "boolean":
      return value;
    case "number":
      return Number.isFinite(value) ? value : null;
    case "function":
      handlers.set(path, value as Handler);
      return { $fn: path };
    case "bigint":
      return Number(value);
    case "object":
      break;
    default:
      return null;
  }
  if (value === null) return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : { $date: value.toISOString() };
  if (Array.isArray(value)) return value.map((v, i) => serializeValue(v, handlers, `${path}.${i}`, depth + 1));
  if ((value as { $$typeof?: unknown }).$$typeof) return null; // a React element outside a slot
  if (typeof (value as { toJSON?: unknown }).toJSON === "function" && !isPlainObject(value))
    return serializeValue((value as { toJSON: () => unknown }).toJSON(), handlers, path, depth + 1);
  const out: Record<string, unknown> = {};
  for (const key in value as object) {
    if (!hasOwn.call(value, key)) continue;
    const entry = (value as Record<string, unknown>)[key];
    if (entry === undefined) continue;
    out[key] = serializeValue(entry, handlers, `${path}.${key}`, depth + 1);
  }
  return out;
}

function serializeNode(instance: Instance, handlers: Map<string, Handler>): Record<string, unknown> | null {
  if (instance.hidden) return null;
  if (instance.type === "#text") return { type: "#text", text: (instance as TextInstance).text };
  const element = instance as ElementInstance;
  const props: Record<string, unknown> = {};
  const source = element.props;
  // A for-in over own keys: a list's render reads every node's props, and Object.keys made an
  // array for each.
  for (const key in source) {
    if (!hasOwn.call(source, key)) continue;
    const value = source[key];
    if (value === undefined || key === "key" || key === "ref") continue;
    // Texts, numbers and flags are kept as they are without making their handler path.
    const kind = typeof value;
    props[key] = kind === "string" || kind === "boolean"
      ? value
      : serializeValue(value, handlers, `${element.id}:${key}`, 0);
  }
  const children: Record<string, unknown>[] = [];
  for (const child of childrenOf(element)) {
    if (child.type === PROP_SLOT) {
      const slot = child as ElementInstance;
      const name = String(slot.props.name);
      let target: Instance | undefined;
      for (const c of childrenOf(slot))
        if (c.type !== "#text" && !c.hidden) {
          target = c;
          break;
        }
      props[name] = target ? serializeNode(target, handlers) : null;
      continue;
    }
    const node = serializeNode(child, handlers);
    if (node) children.push(node);
  }
  return { id: element.id, type: element.type, props, children };
}

export function serialize(container: Container): Serialized {
  const handlers = new Map<string, Handler>();
  const children: Record<string, unknown>[] = [];
  for (const child of childrenOf(container)) {
    const node = serializeNode(child, handlers);
    if (node) children.push(node);
  }
  return { json: JSON.stringify({ children }), handlers };
}
