// What the host told the script: the machine facts from boot and the launch context of the
// running command.

export interface BootFacts {
  arch: string;
  release: string;
  hostname: string;
  username: string;
  shell: string;
  homedir: string;
  tmpdir: string;
  cwd: string;
  totalmem: number;
  uid: number;
  gid: number;
  euid: number;
  egid: number;
  groups: number[];
  env: Record<string, string>;
  execPath: string;
}

export interface LaunchContext {
  environment: Record<string, unknown> & { extensionName?: string; commandName?: string; supportPath?: string; assetsPath?: string };
  preferences: Record<string, unknown>;
  caches: Record<string, Record<string, string>>;
  formValues: Record<string, string>;
  launchProps: { launchType?: string; arguments?: Record<string, string>; fallbackText?: string; launchContext?: Record<string, unknown> };
}

let facts: BootFacts = {
  arch: "x64", release: "", hostname: "", username: "", shell: "/bin/sh", homedir: "/", tmpdir: "/tmp", cwd: "/",
  totalmem: 0, uid: 0, gid: 0, euid: 0, egid: 0, groups: [], env: {}, execPath: "",
};

let launch: LaunchContext = { environment: {}, preferences: {}, caches: {}, formValues: {}, launchProps: {} };

export function bootFacts() {
  return facts;
}

export function setBootFacts(json: string) {
  try {
    const parsed = JSON.parse(json);
    if (parsed && typeof parsed.node === "object") facts = { ...facts, ...parsed.node };
  } catch {
    // keep the defaults; the command still runs
  }
}

export function launchContext() {
  return launch;
}

export function setLaunchContext(json: string) {
  let parsed: Partial<LaunchContext> = {};
  try {
    parsed = JSON.parse(json) ?? {};
  } catch {
    parsed = {};
  }
  launch = {
    environment: parsed.environment ?? {},
    preferences: parsed.preferences ?? {},
    caches: parsed.caches ?? {},
    formValues: parsed.formValues ?? {},
    launchProps: parsed.launchProps ?? {},
  };
}
