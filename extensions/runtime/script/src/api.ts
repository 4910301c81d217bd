// The extension API module as extensions import it: components, actions, feedback, storage,
// preferences, environment, navigation, system calls and sign-in.

import * as React from "react";
import { Children, createElement, createContext, isValidElement, useContext, useEffect, useImperativeHandle, useRef, useState } from "react";
import type { ReactNode } from "react";
import { base64Encode } from "./buffer";
import { HostError, invoke, invokeSync } from "./host";
import { ColorValues, IconValues } from "./generated/enums";
import { PROP_SLOT } from "./reconciler";
import { legacyRender, session } from "./session";
import { launchContext } from "./state";
import { URL, URLSearchParams } from "./web";

type Props = Record<string, any> & { children?: ReactNode };

// ---------------------------------------------------------------- host elements

// Element-valued props (actions, detail, metadata, accessories of the search bar) travel as slot
// children; the serializer turns each into the parent's prop of that name. This runs for every
// item of every render, so the props' own keys are read directly, without copies.
const hasOwn = Object.prototype.hasOwnProperty;
function hostElement(type: string, props: Props) {
  const plain: Record<string, unknown> = {};
  let slots: ReactNode[] | undefined;
  for (const key in props) {
    if (key === "children" || !hasOwn.call(props, key)) continue;
    const value = props[key];
    if (value !== null && typeof value === "object" && isValidElement(value))
      (slots ??= []).push(createElement(PROP_SLOT, { key: `slot:${key}`, name: key }, value));
    else plain[key] = value;
  }
  return slots ? createElement(type, plain, ...slots, props.children) : createElement(type, plain, props.children);
}

function host(type: string) {
  const component = (props: Props) => hostElement(type, props);
  component.displayName = type;
  return component;
}

// ---------------------------------------------------------------- enums and values

export const Icon = IconValues;
// Brown is kept for extensions written before it left the palette.
export const Color = { Brown: "#a1845c", ...ColorValues };
export const Image = { Mask: { Circle: "circle", RoundedRectangle: "roundedRectangle" } };
export const LaunchType = { UserInitiated: "userInitiated", Background: "background" };
export const Keyboard = {
  Shortcut: {
    Common: {
      Copy: { modifiers: ["cmd", "shift"], key: "c" },
      CopyDeeplink: { modifiers: ["cmd", "shift"], key: "c" },
      CopyName: { modifiers: ["cmd", "shift"], key: "." },
      CopyPath: { modifiers: ["cmd", "shift"], key: "," },
      Duplicate: { modifiers: ["cmd"], key: "d" },
      Edit: { modifiers: ["cmd"], key: "e" },
      MoveDown: { modifiers: ["cmd", "shift"], key: "arrowDown" },
      MoveUp: { modifiers: ["cmd", "shift"], key: "arrowUp" },
      New: { modifiers: ["cmd"], key: "n" },
      Open: { modifiers: ["cmd"], key: "o" },
      OpenWith: { modifiers: ["cmd", "shift"], key: "o" },
      Pin: { modifiers: ["cmd", "shift"], key: "p" },
      Refresh: { modifiers: ["cmd"], key: "r" },
      Remove: { modifiers: ["ctrl"], key: "x" },
      RemoveAll: { modifiers: ["ctrl", "shift"], key: "x" },
      ToggleQuickLook: { modifiers: ["cmd"], key: "y" },
    },
  },
};

// ---------------------------------------------------------------- environment and preferences

export const environment = {
  get extensionName() { return String(launchContext().environment.extensionName ?? ""); },
  get commandName() { return String(launchContext().environment.commandName ?? ""); },
  get commandMode() { return String(launchContext().environment.commandMode ?? "view"); },
  get assetsPath() { return String(launchContext().environment.assetsPath ?? ""); },
  get supportPath() { return String(launchContext().environment.supportPath ?? ""); },
  get isDevelopment() { return !!launchContext().environment.isDevelopment; },
  get raycastVersion() { return String(launchContext().environment.raycastVersion ?? ""); },
  get textSize() { return String(launchContext().environment.textSize ?? "medium"); },
  get appearance() { return String(launchContext().environment.appearance ?? "light"); },
  get theme() { return String(launchContext().environment.appearance ?? "light"); },
  get launchType() { return String(launchContext().environment.launchType ?? "userInitiated"); },
  get ownerOrAuthorName() { return String(launchContext().environment.ownerOrAuthorName ?? ""); },
  get launchContext() { return launchContext().launchProps.launchContext; },
  canAccess: () => false,
};

export function getPreferenceValues<T = Record<string, unknown>>(): T {
  return { ...launchContext().preferences } as T;
}

// ---------------------------------------------------------------- feedback

const ToastStyles = { Success: "SUCCESS", Failure: "FAILURE", Animated: "ANIMATED" } as const;
let nextToastToken = 1;

interface ToastActionOptions {
  title: string;
  onAction: (toast: Toast) => void;
  shortcut?: unknown;
}
interface ToastOptions {
  title: string;
  message?: string;
  style?: string;
  primaryAction?: ToastActionOptions;
  secondaryAction?: ToastActionOptions;
}

export class Toast {
  static Style = ToastStyles;
  private options: ToastOptions;
  private id?: number;
  private shown = false;
  constructor(options: ToastOptions) {
    this.options = { style: ToastStyles.Success, ...options };
  }
  get title() { return this.options.title; }
  set title(value: string) { this.options.title = value; this.update(); }
  get message() { return this.options.message; }
  set message(value: string | undefined) { this.options.message = value; this.update(); }
  get style() { return this.options.style ?? ToastStyles.Success; }
  set style(value: string) { this.options.style = value; this.update(); }
  get primaryAction() { return this.options.primaryAction; }
  set primaryAction(value: ToastActionOptions | undefined) { this.options.primaryAction = value; this.update(); }
  get secondaryAction() { return this.options.secondaryAction; }
  set secondaryAction(value: ToastActionOptions | undefined) { this.options.secondaryAction = value; this.update(); }

  private wire() {
    const action = (a?: ToastActionOptions) => {
      if (!a) return undefined;
      const token = `t${nextToastToken++}`;
      session()?.toastActions.set(token, () => a.onAction(this));
      return { title: a.title, token };
    };
    return {
      style: this.options.style,
      title: String(this.options.title ?? ""),
      message: this.options.message,
      primaryAction: action(this.options.primaryAction),
      secondaryAction: action(this.options.secondaryAction),
    };
  }
  async show() {
    this.shown = true;
    const id = await invoke<number | undefined>("feedback", "showToast", this.wire());
    this.id = typeof id === "number" ? id : undefined;
  }
  async hide() {
    this.shown = false;
    if (this.id !== undefined) await invoke("feedback", "hideToast", this.id);
  }
  private update() {
    if (this.shown && this.id !== undefined) invoke("feedback", "updateToast", this.id, this.wire()).catch(() => undefined);
  }
}

export async function showToast(options: ToastOptions | string, title?: string, message?: string): Promise<Toast> {
  const toast = typeof options === "string"
    ? new Toast({ style: options, title: title ?? "", message })
    : new Toast(options);
  await toast.show();
  return toast;
}

export async function showHUD(title: string) {
  await invoke("feedback", "showHUD", String(title));
}

const AlertActionStyles = { Default: "default", Destructive: "destructive", Cancel: "cancel" } as const;
interface AlertOptions {
  title: string;
  message?: string;
  icon?: unknown;
  primaryAction?: { title: string; style?: string; onAction?: () => void };
  dismissAction?: { title: string; style?: string; onAction?: () => void };
  rememberUserChoice?: boolean;
}
export const Alert = { ActionStyle: AlertActionStyles };

export async function confirmAlert(options: AlertOptions): Promise<boolean> {
  const confirmed = await invoke<boolean | undefined>("feedback", "confirmAlert", {
    title: options.title,
    message: options.message,
    primaryAction: options.primaryAction && { title: options.primaryAction.title, style: options.primaryAction.style },
    dismissAction: options.dismissAction && { title: options.dismissAction.title },
  });
  if (confirmed) options.primaryAction?.onAction?.();
  else options.dismissAction?.onAction?.();
  return !!confirmed;
}

// ---------------------------------------------------------------- storage and cache

function toStored(value: unknown) {
  return typeof value === "string" || typeof value === "number" || typeof value === "boolean" ? value : String(value);
}

export const LocalStorage = {
  getItem: <T = string | number | boolean>(key: string) => invoke<T | undefined>("storage", "get", key),
  setItem: (key: string, value: string | number | boolean) => invoke<void>("storage", "set", key, toStored(value)),
  removeItem: (key: string) => invoke<void>("storage", "remove", key),
  allItems: async <T = Record<string, string | number | boolean>>() => ((await invoke<T>("storage", "all")) ?? {}) as T,
  clear: () => invoke<void>("storage", "clear"),
};

export class Cache {
  private namespace: string;
  private listeners = new Set<(key: string | undefined, data: string | undefined) => void>();
  constructor(options?: { namespace?: string; capacity?: number }) {
    this.namespace = options?.namespace ?? "default";
    // Libraries hand these methods around unbound (a store subscription, for instance).
    this.get = this.get.bind(this);
    this.has = this.has.bind(this);
    this.set = this.set.bind(this);
    this.remove = this.remove.bind(this);
    this.clear = this.clear.bind(this);
    this.subscribe = this.subscribe.bind(this);
  }
  private entries() {
    const caches = launchContext().caches;
    return (caches[this.namespace] ??= {});
  }
  get storageDirectory() {
    return `${environment.supportPath}/cache`;
  }
  get(key: string) {
    return this.entries()[key];
  }
  has(key: string) {
    return key in this.entries();
  }
  get isEmpty() {
    return Object.keys(this.entries()).length === 0;
  }
  set(key: string, data: string) {
    this.entries()[key] = data;
    invoke("cache", "set", this.namespace, key, data).catch(() => undefined);
    this.notify(key, data);
  }
  remove(key: string) {
    const had = key in this.entries();
    delete this.entries()[key];
    invoke("cache", "set", this.namespace, key).catch(() => undefined);
    this.notify(key, undefined);
    return had;
  }
  clear(options?: { notifySubscribers?: boolean }) {
    launchContext().caches[this.namespace] = {};
    invoke("cache", "clear", this.namespace).catch(() => undefined);
    if (options?.notifySubscribers !== false) this.notify(undefined, undefined);
  }
  subscribe(listener: (key: string | undefined, data: string | undefined) => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  private notify(key: string | undefined, data: string | undefined) {
    for (const listener of this.listeners) listener(key, data);
  }
}

// ---------------------------------------------------------------- clipboard and system

type ClipboardContent = string | number | { text?: string; file?: string; html?: string };
function clipboardContent(content: ClipboardContent) {
  return typeof content === "object" ? content : { text: String(content) };
}
export const Clipboard = {
  copy: (content: ClipboardContent, options?: { concealed?: boolean; transient?: boolean }) =>
    invoke<void>("clipboard", "copy", clipboardContent(content), options ?? {}),
  paste: (content: ClipboardContent) => invoke<void>("clipboard", "paste", clipboardContent(content)),
  clear: () => invoke<void>("clipboard", "clear"),
  readText: async () => (await invoke<string>("clipboard", "readText")) || undefined,
  read: async () => (await invoke<{ text?: string; file?: string }>("clipboard", "read")) ?? {},
};

export const open = (target: string, application?: string | { path?: string; bundleId?: string; name?: string }) =>
  invoke<void>("system", "open", target, typeof application === "object" ? application.path ?? application.bundleId ?? application.name : application);
export const showInFinder = (path: string) => invoke<void>("system", "showInFinder", path);
export const trash = (paths: string | string[]) => invoke<void>("system", "trash", Array.isArray(paths) ? paths : [paths]);
export const getApplications = async (path?: string) => (await invoke<unknown[]>("system", "applications", path)) ?? [];
export const getDefaultApplication = (path: string) => invoke("system", "defaultApplication", path);
export const getFrontmostApplication = () => invoke("system", "frontmostApplication");
export const getSelectedText = async () => String((await invoke<string>("system", "selectedText")) ?? "");
export const getSelectedFinderItems = async () => (await invoke<{ path: string }[]>("system", "selectedFinderItems")) ?? [];
export const launchCommand = (options: Record<string, unknown>) => invoke<void>("system", "launchCommand", options);
export const updateCommandMetadata = (metadata: { subtitle?: string | null }) => invoke<void>("system", "updateCommandMetadata", metadata);
export const closeMainWindow = (options?: { clearRootSearch?: boolean; popToRootType?: string }) => invoke<void>("window", "close", options ?? {});
export const popToRoot = (options?: { clearSearchBar?: boolean }) => invoke<void>("window", "popToRoot", options ?? {});
export const clearSearchBar = (options?: { forceScrollToTop?: boolean }) => invoke<void>("window", "clearSearchBar", options ?? {});
export const openExtensionPreferences = () => invoke<void>("window", "openPreferences", "extension");
export const openCommandPreferences = () => invoke<void>("window", "openPreferences", "command");
export const PopToRootType = { Default: "default", Immediate: "immediate", Suspended: "suspended" };

export const AI = {
  ask: () => Promise.reject(new HostError("AI.ask is not supported in Kestrova extensions.")),
  Model: {},
  Creativity: {},
};

// ---------------------------------------------------------------- navigation

export interface Navigation {
  push(element: ReactNode): void;
  pop(): void;
}
export const NavigationContext = createContext<Navigation>({
  push: (element) => session()?.push?.(element),
  pop: () => session()?.pop?.(),
});
export function useNavigation(): Navigation {
  return useContext(NavigationContext);
}

// ---------------------------------------------------------------- actions

function runAction(work: () => unknown) {
  return () => Promise.resolve().then(work);
}

const ActionBase = host("Action");
type ActionProps = Props & { title?: string; icon?: unknown; shortcut?: unknown; onAction?: () => unknown };

function builtIn(defaults: { title: string; icon?: string }, make: (props: Props) => () => unknown) {
  const component = (props: Props) => {
    const { title, icon, shortcut, style, id, autoFocus, ...rest } = props;
    return createElement(ActionBase, {
      title: title ?? defaults.title,
      icon: icon ?? defaults.icon,
      shortcut,
      style,
      id,
      autoFocus,
      onAction: runAction(make(rest)),
    });
  };
  return component;
}

const FormContext = createContext<FormState | undefined>(undefined);

// The action element itself, without a component of its own around it.
const ActionComponent = Object.assign(host("Action") as (props: ActionProps) => ReturnType<typeof hostElement>, {
  Style: { Regular: "regular", Destructive: "destructive" },
  CopyToClipboard: builtIn({ title: "Copy to Clipboard", icon: Icon.Clipboard }, (p) => async () => {
    await Clipboard.copy(p.content, { concealed: p.concealed });
    await closeMainWindow();
    await showHUD("Copied to Clipboard");
    p.onCopy?.(p.content);
  }),
  Paste: builtIn({ title: "Paste", icon: Icon.Clipboard }, (p) => async () => {
    await Clipboard.paste(p.content);
    p.onPaste?.(p.content);
  }),
  OpenInBrowser: builtIn({ title: "Open in Browser", icon: Icon.Globe }, (p) => async () => {
    await open(p.url);
    await closeMainWindow();
    p.onOpen?.(p.url);
  }),
  Open: builtIn({ title: "Open", icon: Icon.Finder }, (p) => async () => {
    await open(p.target, p.application);
    await closeMainWindow();
    p.onOpen?.(p.target);
  }),
  OpenWith: builtIn({ title: "Open With", icon: Icon.Finder }, (p) => async () => {
    await invoke("system", "openWith", p.path);
    p.onOpen?.(p.path);
  }),
  ShowInFinder: builtIn({ title: "Show in File Manager", icon: Icon.Finder }, (p) => async () => {
    await showInFinder(p.path);
    p.onShow?.(p.path);
  }),
  Trash: builtIn({ title: "Move to Trash", icon: Icon.Trash }, (p) => async () => {
    await trash(p.paths);
    p.onTrash?.(p.paths);
  }),
  Push: builtIn({ title: "Open", icon: undefined }, (p) => () => {
    session()?.push?.(p.target);
    p.onPush?.();
  }),
  SubmitForm: (props: Props) => {
    const form = useContext(FormContext);
    const { title, icon, shortcut, style, onSubmit } = props;
    return createElement(ActionBase, {
      title: title ?? "Submit Form",
      icon: icon ?? Icon.Checkmark,
      shortcut,
      style,
      onAction: runAction(async () => {
        const values = form ? form.snapshot() : {};
        if (form) await form.store();
        return onSubmit?.(values);
      }),
    });
  },
  CreateQuicklink: builtIn({ title: "Create Quicklink", icon: Icon.Link }, () => () => {
    throw new HostError("Creating quicklinks is not supported in Kestrova extensions.");
  }),
  CreateSnippet: builtIn({ title: "Create Snippet", icon: Icon.Text }, () => () => {
    throw new HostError("Creating snippets is not supported in Kestrova extensions.");
  }),
  ToggleQuickLook: builtIn({ title: "Quick Look", icon: Icon.Eye }, () => () => undefined),
  PickDate: builtIn({ title: "Pick Date", icon: Icon.Calendar }, (p) => () => p.onChange?.(new Date())),
});
export const Action = ActionComponent;

export const ActionPanel = Object.assign(host("ActionPanel"), {
  Section: host("ActionPanel.Section"),
  Submenu: host("ActionPanel.Submenu"),
  Item: ActionComponent,
});

// ---------------------------------------------------------------- list, grid, detail

const DetailMetadata = Object.assign(host("Detail.Metadata"), {
  Label: host("Detail.Metadata.Label"),
  Link: host("Detail.Metadata.Link"),
  Separator: host("Detail.Metadata.Separator"),
  TagList: Object.assign(host("Detail.Metadata.TagList"), { Item: host("Detail.Metadata.TagList.Item") }),
});

const Dropdown = (type: string) =>
  Object.assign(host(type), { Item: host(`${type}.Item`), Section: host(`${type}.Section`) });

const ListItemDetail = Object.assign(host("List.Item.Detail"), { Metadata: DetailMetadata });

export const List = Object.assign(host("List"), {
  Item: Object.assign(host("List.Item"), { Detail: ListItemDetail }),
  Section: host("List.Section"),
  EmptyView: host("List.EmptyView"),
  Dropdown: Dropdown("List.Dropdown"),
});

export const Grid = Object.assign(host("Grid"), {
  Item: host("Grid.Item"),
  Section: host("Grid.Section"),
  EmptyView: host("Grid.EmptyView"),
  Dropdown: Dropdown("Grid.Dropdown"),
  Inset: { Zero: "zero", Small: "sm", Medium: "md", Large: "lg" },
  AspectRatio: { One: "1", ThreeToTwo: "3/2", TwoToThree: "2/3", FourToThree: "4/3", ThreeToFour: "3/4", SixteenToNine: "16/9", NineToSixteen: "9/16" },
  Fit: { Contain: "contain", Fill: "fill" },
  ItemSize: { Small: "small", Medium: "medium", Large: "large" },
});

export const Detail = Object.assign(host("Detail"), { Metadata: DetailMetadata });

export const MenuBarExtra = Object.assign(host("MenuBarExtra"), {
  Item: host("MenuBarExtra.Item"),
  Submenu: host("MenuBarExtra.Submenu"),
  Section: host("MenuBarExtra.Section"),
  Separator: host("MenuBarExtra.Separator"),
});

// ---------------------------------------------------------------- forms

interface FormState {
  values: Map<string, unknown>;
  stored: Set<string>;
  snapshot(): Record<string, unknown>;
  store(): Promise<void>;
}

function storedText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (value instanceof Date) return value.toISOString();
  if (Array.isArray(value)) return JSON.stringify(value);
  return String(value);
}

function makeFormState(): FormState {
  const values = new Map<string, unknown>();
  const stored = new Set<string>();
  return {
    values,
    stored,
    snapshot: () => Object.fromEntries(values),
    async store() {
      const entries: Record<string, string> = {};
      for (const id of stored) {
        const text = storedText(values.get(id));
        if (text !== undefined) entries[id] = text;
      }
      if (Object.keys(entries).length) await invoke("form", "store", environment.commandName, entries);
    },
  };
}

const FormRoot = host("Form");
function FormComponent(props: Props) {
  const state = useRef<FormState>();
  if (!state.current) state.current = makeFormState();
  return createElement(FormContext.Provider, { value: state.current }, createElement(FormRoot, props));
}

// The host hands a field's new value back as JSON: a date arrives already made from its tagged
// form, or as text when it was remembered. A made date is kept as it is: written out as local
// text and read back it loses the seconds of old zone offsets, and with them a day.
function fromHost(kind: string, value: unknown) {
  if (kind === "Form.DatePicker") {
    if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
    if (value === null || value === undefined || value === "") return null;
    const text = typeof value === "object" && value && "$date" in value ? String((value as { $date: string }).$date) : String(value);
    const date = new Date(text);
    return Number.isNaN(date.getTime()) ? null : date;
  }
  if (kind === "Form.Checkbox") return !!value;
  if (kind === "Form.TagPicker" || kind === "Form.FilePicker") return Array.isArray(value) ? value : [];
  return value === null || value === undefined ? "" : String(value);
}

function restoredValue(kind: string, text: string | undefined) {
  if (text === undefined) return undefined;
  if (kind === "Form.Checkbox") return text === "true";
  if (kind === "Form.DatePicker") return fromHost(kind, text);
  if (kind === "Form.TagPicker" || kind === "Form.FilePicker") {
    try {
      return JSON.parse(text);
    } catch {
      return [];
    }
  }
  return text;
}

function emptyValue(kind: string) {
  if (kind === "Form.Checkbox") return false;
  if (kind === "Form.DatePicker") return null;
  if (kind === "Form.TagPicker" || kind === "Form.FilePicker") return [];
  return "";
}

// The value of a dropdown's first item, through sections and fragments: a dropdown with neither
// a value nor a default shows its first item chosen and submits it.
const dropdownItem = host("Form.Dropdown.Item");
const dropdownSection = host("Form.Dropdown.Section");
function firstItemValue(children: ReactNode): unknown {
  let found: unknown;
  Children.forEach(children, (child) => {
    if (found !== undefined || !isValidElement(child)) return;
    const props = child.props as Props;
    if (child.type === dropdownItem) found = props.value;
    else if (child.type === dropdownSection || typeof child.type !== "string") found = firstItemValue(props.children);
  });
  return found;
}

function field(kind: string) {
  const Host = host(kind);
  const component = (props: Props) => {
    const form = useContext(FormContext);
    const { value, defaultValue, onChange, storeValue, ref, autoFocus, ...rest } = props;
    const id = String(props.id ?? "");
    const initial = () => {
      if (defaultValue !== undefined) return defaultValue;
      if (kind === "Form.Dropdown") return firstItemValue(props.children);
      return emptyValue(kind);
    };
    const [current, setCurrent] = useState<unknown>(() => {
      if (value !== undefined) return value;
      const remembered = storeValue ? restoredValue(kind, launchContext().formValues[id]) : undefined;
      if (remembered !== undefined) return remembered;
      return initial();
    });
    // A dropdown whose items arrive after its first render (loaded asynchronously) takes the
    // first of them once they are there.
    const first = kind === "Form.Dropdown" && current === undefined && value === undefined ? firstItemValue(props.children) : undefined;
    useEffect(() => {
      if (first !== undefined) setCurrent(first);
    }, [first]);
    // The field's ref, as libraries such as useForm use it: focus() asks the form to put the
    // focus on this field, reset() gives it back its default value.
    const [focusRequests, setFocusRequests] = useState(0);
    useImperativeHandle(ref, () => ({
      focus: () => setFocusRequests((n) => n + 1),
      reset: () => {
        const next = initial();
        if (form && id) form.values.set(id, next);
        setCurrent(next);
      },
    }), [form, id, defaultValue]);
    const shown = value !== undefined ? value : current !== undefined ? current : first;
    if (form && id) {
      form.values.set(id, shown);
      if (storeValue) form.stored.add(id);
    }
    useEffect(() => () => {
      if (form && id) {
        form.values.delete(id);
        form.stored.delete(id);
      }
    }, [form, id]);
    const handle = (next: unknown) => {
      const converted = fromHost(kind, next);
      if (form && id) form.values.set(id, converted);
      setCurrent(converted);
      onChange?.(converted);
    };
    const focused = focusRequests > 0 || autoFocus ? { autoFocus: true } : autoFocus === false ? { autoFocus: false } : {};
    return createElement(Host, { ...rest, ...focused, value: shown, onKestrovaChange: handle });
  };
  return component;
}

export const Form = Object.assign(FormComponent, {
  TextField: field("Form.TextField"),
  PasswordField: field("Form.PasswordField"),
  TextArea: field("Form.TextArea"),
  Checkbox: field("Form.Checkbox"),
  DatePicker: Object.assign(field("Form.DatePicker"), { Type: { Date: "date", DateTime: "date_time" }, isFullDay: () => false }),
  Dropdown: Object.assign(field("Form.Dropdown"), { Item: dropdownItem, Section: dropdownSection }),
  TagPicker: Object.assign(field("Form.TagPicker"), { Item: host("Form.TagPicker.Item") }),
  FilePicker: field("Form.FilePicker"),
  Separator: host("Form.Separator"),
  Description: host("Form.Description"),
  // Older spellings of the dropdown's and the tag picker's children.
  DropdownItem: dropdownItem,
  DropdownSection: dropdownSection,
  TagPickerItem: host("Form.TagPicker.Item"),
  LinkAccessory: host("Form.LinkAccessory"),
});

// ---------------------------------------------------------------- sign-in

function randomText(bytes: number) {
  const random = invokeSync<string>("crypto", "random", bytes);
  return random.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function sha256Base64Url(text: string) {
  const digest = invokeSync<string>("crypto", "hash", "sha256", base64Encode(new TextEncoderShim().encode(text)));
  return digest.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

class TextEncoderShim {
  encode(text: string) {
    return Uint8Array.from(unescape(encodeURIComponent(text)), (c) => c.charCodeAt(0));
  }
}

const RedirectMethod = { Web: "web", App: "app", AppURI: "appURI" };
const CALLBACK_SCHEME = "kestrova";

interface TokenSet {
  accessToken: string;
  refreshToken?: string;
  idToken?: string;
  expiresIn?: number;
  scope?: string;
  updatedAt: Date;
  isExpired(): boolean;
}

function tokenSet(stored: Record<string, unknown>): TokenSet {
  const updatedAt = new Date(String(stored.updatedAt ?? new Date().toISOString()));
  const expiresIn = typeof stored.expiresIn === "number" ? stored.expiresIn : undefined;
  return {
    accessToken: String(stored.accessToken ?? ""),
    refreshToken: stored.refreshToken as string | undefined,
    idToken: stored.idToken as string | undefined,
    expiresIn,
    scope: stored.scope as string | undefined,
    updatedAt,
    isExpired: () => expiresIn !== undefined && updatedAt.getTime() + (expiresIn - 10) * 1000 < Date.now(),
  };
}

class PKCEClient {
  redirectMethod: string;
  providerName: string;
  providerIcon?: unknown;
  providerId?: string;
  description?: string;
  constructor(options: { redirectMethod: string; providerName: string; providerIcon?: unknown; providerId?: string; description?: string }) {
    this.redirectMethod = options.redirectMethod;
    this.providerName = options.providerName;
    this.providerIcon = options.providerIcon;
    this.providerId = options.providerId;
    this.description = options.description;
  }
  private get tokenKey() {
    return this.providerId ?? this.providerName;
  }
  private redirectURI() {
    if (this.redirectMethod === RedirectMethod.Web) return "https://raycast.com/redirect?packageName=Extension";
    if (this.redirectMethod === RedirectMethod.AppURI) return `${CALLBACK_SCHEME}://oauth?package_name=Extension`;
    return `${CALLBACK_SCHEME}://oauth?package_name=Extension`;
  }
  async authorizationRequest(options: { endpoint: string; clientId: string; scope: string; extraParameters?: Record<string, string> }) {
    const codeVerifier = randomText(48);
    const codeChallenge = sha256Base64Url(codeVerifier);
    const state = randomText(16);
    const redirectURI = this.redirectURI();
    return {
      codeChallenge,
      codeVerifier,
      state,
      redirectURI,
      toURL() {
        const url = new URL(options.endpoint);
        const params = new URLSearchParams({
          response_type: "code",
          client_id: options.clientId,
          redirect_uri: redirectURI,
          scope: options.scope,
          state,
          code_challenge: codeChallenge,
          code_challenge_method: "S256",
          ...(options.extraParameters ?? {}),
        });
        url.search = params.toString();
        return url.toString();
      },
    };
  }
  async authorize(request: { toURL(): string; state?: string } | { url: string }) {
    const url = "toURL" in request ? request.toURL() : request.url;
    const callback = await invoke<string>("oauth", "authorize", url, CALLBACK_SCHEME);
    const parsed = new URL(String(callback));
    const code = parsed.searchParams.get("code");
    if ("state" in request && request.state && parsed.searchParams.get("state") !== request.state)
      throw new HostError("The sign-in answer does not belong to this request.");
    if (!code) throw new HostError(parsed.searchParams.get("error_description") ?? parsed.searchParams.get("error") ?? "The sign-in was not completed.");
    return { authorizationCode: code };
  }
  async setTokens(tokens: Record<string, unknown>) {
    const stored = {
      accessToken: tokens.accessToken ?? tokens.access_token,
      refreshToken: tokens.refreshToken ?? tokens.refresh_token,
      idToken: tokens.idToken ?? tokens.id_token,
      expiresIn: tokens.expiresIn ?? tokens.expires_in,
      scope: tokens.scope,
      updatedAt: new Date().toISOString(),
    };
    await invoke("oauth", "setTokens", this.tokenKey, JSON.stringify(stored));
  }
  async getTokens(): Promise<TokenSet | undefined> {
    const text = await invoke<string | undefined>("oauth", "getTokens", this.tokenKey);
    if (!text) return undefined;
    try {
      return tokenSet(JSON.parse(text));
    } catch {
      return undefined;
    }
  }
  async removeTokens() {
    await invoke("oauth", "setTokens", this.tokenKey);
  }
}

export const OAuth = { PKCEClient, RedirectMethod };

// ---------------------------------------------------------------- older names

// Names from earlier versions of the API that published extensions still import. Each is the
// current value under its old name, so both spellings behave alike.
export const ToastStyle = Toast.Style;
export const AlertActionStyle = Alert.ActionStyle;
export const ImageMask = Image.Mask;
export const ActionPanelItem = ActionComponent;
export const ActionPanelSection = ActionPanel.Section;
export const ActionPanelSubmenu = ActionPanel.Submenu;
export const CopyToClipboardAction = Action.CopyToClipboard;
export const OpenAction = Action.Open;
export const OpenInBrowserAction = Action.OpenInBrowser;
export const OpenWithAction = Action.OpenWith;
export const PasteAction = Action.Paste;
export const PushAction = Action.Push;
export const ShowInFinderAction = Action.ShowInFinder;
export const TrashAction = Action.Trash;
export const SubmitFormAction = Object.assign((props: Props) => createElement(Action.SubmitForm, props), { displayName: "SubmitFormAction" });
export const FormCheckbox = Form.Checkbox;
export const FormDatePicker = Form.DatePicker;
export const FormDropdown = Form.Dropdown;
export const FormDropdownItem = Form.Dropdown.Item;
export const FormDropdownSection = Form.Dropdown.Section;
export const FormSeparator = Form.Separator;
export const FormTagPicker = Form.TagPicker;
export const FormTagPickerItem = Form.TagPicker.Item;
export const FormTextArea = Form.TextArea;
export const FormTextField = Form.TextField;
export const ListItem = List.Item;
export const ListSection = List.Section;
export const allLocalStorageItems = LocalStorage.allItems;
export const getLocalStorageItem = LocalStorage.getItem;
export const setLocalStorageItem = LocalStorage.setItem;
export const removeLocalStorageItem = LocalStorage.removeItem;
export const clearLocalStorage = LocalStorage.clear;
export const copyTextToClipboard = Clipboard.copy;
export const clearClipboard = Clipboard.clear;
export const pasteText = Clipboard.paste;
export const unstable_AI = AI;
export const useUnstableAI = () => undefined;
export const specialKeys = {
  return: "return", delete: "delete", deleteForward: "deleteForward", tab: "tab",
  arrowUp: "arrowUp", arrowDown: "arrowDown", arrowLeft: "arrowLeft", arrowRight: "arrowRight",
  pageUp: "pageUp", pageDown: "pageDown", home: "home", end: "end", space: "space",
  escape: "escape", enter: "enter", backspace: "backspace",
};

let nextRandomId = 1;
export const randomId = () => `${Date.now().toString(36)}${(nextRandomId++).toString(36)}${Math.random().toString(36).slice(2, 10)}`;
export function useId() {
  const id = useRef<string>();
  if (!id.current) id.current = randomId();
  return id.current;
}
// The action panel could once be replaced from inside a command; the current API has no such
// thing, so the update is accepted and the panel stays as rendered.
export function useActionPanel() {
  return { update: (_panel: ReactNode) => undefined };
}

// Commands of the oldest API called render() with their first screen instead of exporting it.
export function render(element: ReactNode) {
  legacyRender.element = element;
}

// ---------------------------------------------------------------- misc

export { React };
