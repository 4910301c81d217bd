// The running command: its session id, its React root, the handlers of the last render and the
// tokens of shown toast actions.

import type { Handler, Root } from "./reconciler";

export interface Session {
  id: string;
  mode: string;
  root?: Root;
  handlers: Map<string, Handler>;
  toastActions: Map<string, Handler>;
  renderScheduled: boolean;
  stopped: boolean;
  depth: number;
  push?: (element: unknown) => void;
  pop?: () => void;
}

let current: Session | undefined;

export function session(): Session | undefined {
  return current;
}

export function beginSession(id: string, mode: string): Session {
  current = { id, mode, handlers: new Map(), toastActions: new Map(), renderScheduled: false, stopped: false, depth: 1 };
  return current;
}

export function endSession() {
  current = undefined;
}

// The first screen of a command of the oldest API, which hands it to render() while its module
// runs instead of exporting it.
export const legacyRender: { element?: unknown } = {};
