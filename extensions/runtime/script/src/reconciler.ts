// The React renderer: keeps the committed tree of host elements and writes it as the render
// tree JSON the host reads. Node ids are given once per host element and stay stable across
// renders; callbacks become handler ids made of the node id and the prop path, so the same
// callback keeps its id while its node lives.

import Reconciler from "react-reconciler";
import { DefaultEventPriority, DiscreteEventPriority, LegacyRoot } from "react-reconciler/constants";
import type { ReactNode } from "react";

export interface ElementInstance {
  id: number;
  type: string;
  props: Record<string, unknown>;
  children: Instance[];
  hidden?: boolean;
  // The child list that holds the instance, so that adding a new child skips the search for it.
  list?: Instance[];
}
export interface TextInstance {
  id: 0;
  type: "#text";
  text: string;
  hidden?: boolean;
  list?: Instance[];
}
export type Instance = ElementInstance | TextInstance;

export interface Container {
  children: Instance[];
  onCommit: () => void;
}

// A host element of this type carries an element-valued prop of its parent: its first element
// child becomes the parent's prop named by "name".
export const PROP_SLOT = "__prop";

let nextNodeId = 1;

function removeFrom(list: Instance[], child: Instance) {
  if (child.list !== list) return;
  child.list = undefined;
  const index = list.indexOf(child);
  if (index >= 0) list.splice(index, 1);
}

function appendTo(list: Instance[], child: Instance) {
  removeFrom(list, child);
  list.push(child);
  child.list = list;
}

function insertInto(list: Instance[], child: Instance, before: Instance) {
  removeFrom(list, child);
  const index = list.indexOf(before);
  if (index < 0) list.push(child);
  else list.splice(index, 0, child);
  child.list = list;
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
    appendTo(parent.children, child);
  },
  appendChild(parent: ElementInstance, child: Instance) {
    appendTo(parent.children, child);
  },
  appendChildToContainer(container: Container, child: Instance) {
    appendTo(container.children, child);
  },
  insertBefore(parent: ElementInstance, child: Instance, before: Instance) {
    insertInto(parent.children, child, before);
  },
  insertInContainerBefore(container: Container, child: Instance, before: Instance) {
    insertInto(container.children, child, before);
  },
  removeChild(parent: ElementInstance, child: Instance) {
    removeFrom(parent.children, child);
  },
  removeChildFromContainer(container: Container, child: Instance) {
    removeFrom(container.children, child);
  },
  clearContainer(container: Container) {
    container.children = [];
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
  for (const child of element.children) {
    if (child.type === PROP_SLOT) {
      const slot = child as ElementInstance;
      const name = String(slot.props.name);
      let target: Instance | undefined;
      for (const c of slot.children)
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
  for (const child of container.children) {
    const node = serializeNode(child, handlers);
    if (node) children.push(node);
  }
  return { json: JSON.stringify({ children }), handlers };
}
