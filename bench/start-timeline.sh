#!/usr/bin/env bash
# The wall-clock timeline of a cold start's main thread, from exec to the end of its first frame's
# flush (the first QWidgetRepaintManager::paintAndFlush returning), for ours and for the bare Qt
# window of the same form (bench/toolkit_floor_window), each started RUNS times in turn under
# `perf record` in a private Xvfb with openbox and a fresh home (onboarded, sixty applications).
# Each phase between two markers (uprobes on the program's and Qt's own functions) is split into
# the time the main thread ran (page faults included), waited for the X server (asleep inside
# xcb_wait_for_reply: a round trip), for another thread or anything else (asleep elsewhere: a
# lock, a futex), in an uninterruptible sleep ("disk": a read, or a page fault waiting for the
# disk or for the address space's lock, which a fork holds) and runnable but not running; with
# the round trips (trips) and the page faults (faults) it made, and the part of the phase spent in
# text work (text: making font engines, shaping, loading glyphs; engines: making font engines).
# Medians over the runs, each column on its own; a phase a program does not have reads "—". The
# probes slow both programs (ours a little more: more of them are hit), so the phases compare,
# the totals run a few milliseconds above bench_kestrova_start's.
#
# The processors are recorded whole (a thread's switch back in is the idle task's event): nothing
# else should run on them meanwhile. Times, unlike start-profile.sh's counts: the waits on the X
# server, other threads and the disk are what the instruction counts leave out.
#
#   bench/start-timeline.sh [BINARY]   ours (build/app/kestrova by default)
#
# Needs root (uprobes), perf, Xvfb and openbox; KESTROVA_BUILD_DIR (build/); KV_TIMELINE_FORMS
# ("compact expanded"; "fresh" starts a fresh install, whose first frame is the first-run
# window's, against the floor's framed window); KV_TIMELINE_RUNS (9); KV_TIMELINE_CPUS (the processors the starts run on:
# 11-14); KV_TIMELINE_KEEP=1 keeps the recordings and prints where (KV_TIMELINE_STACKS=1 records
# stacks with them: perf script -F tid,time,event,ip,sym -i FILE). Run under dbus-run-session
# for a session bus like a user's: without one, libdbus forks to look for one, and the fork
# holds every heap's lock and the address space while it copies it.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
ours=${1:-$build/app/kestrova}
floor=$build/bench/toolkit_floor_window
forms=${KV_TIMELINE_FORMS:-compact expanded}
runs=${KV_TIMELINE_RUNS:-9}
cpus=${KV_TIMELINE_CPUS:-11-14}
for tool in perf Xvfb openbox python3; do
  command -v "$tool" >/dev/null || { echo "start-timeline.sh needs $tool" >&2; exit 1; }
done
for binary in "$ours" "$floor"; do
  [ -x "$binary" ] || { echo "no program at $binary (build kestrova and toolkit_floor_window)" >&2; exit 1; }
done

work=$(mktemp -d)
group=kvtl$$
server="" wm=""
cleanup() {
  perf probe -q -d "$group:*" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if [ "${KV_TIMELINE_KEEP:-}" = 1 ]; then echo "recordings kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
mkdir -p "$work/wmhome"
HOME="$work/wmhome" DISPLAY=":$display" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
sleep 0.5

# The markers: a probe where a function is entered and one where it returns ("_ret").
lib=/usr/lib/x86_64-linux-gnu
probe() { # file event symbol [return]
  local spec="$group:$2=$3"
  perf probe -q --no-demangle -x "$1" --add "$spec" || { echo "no probe on $3 in $1" >&2; exit 1; }
  if [ "${4:-}" = return ]; then perf probe -q --no-demangle -x "$1" --add "$group:$2_ret=$3%return" || exit 1; fi
}
probe "$ours" ours_main main
probe "$floor" floor_main main
probe "$ours" run_main_role _ZN2kv11runMainRoleER12QApplicationRNS_17X11SessionOpeningEPNS_23QuicklinkLibraryOpeningE
probe "$ours" core_made _ZN2kv7AppCoreC1ENS_18AppCoreEnvironmentE return
probe "$ours" core_start _ZN2kv7AppCore5startEb return
probe "$ours" palette_show _ZN2kv23PaletteWindowController4showEv return
probe "$lib/libQt6Widgets.so.6" qapplication _ZN12QApplicationC1ERiPPci return
probe "$lib/libQt6Widgets.so.6" exec _ZN12QApplication4execEv
probe "$lib/libQt6Widgets.so.6" widget_create _ZN14QWidgetPrivate6createEv return
probe "$lib/libQt6Widgets.so.6" show_sys _ZN14QWidgetPrivate8show_sysEv return
probe "$lib/libQt6Widgets.so.6" paint_and_flush _ZN21QWidgetRepaintManager13paintAndFlushEv return
probe "$lib/libQt6XcbQpa.so.6" xcb_integration _ZN15QXcbIntegrationC1ERK5QListI7QStringERiPPc return
probe "$lib/libQt6XcbQpa.so.6" xcb_window_show _ZN10QXcbWindow4showEv return
probe "$lib/libQt6Gui.so.6" font_engine_ft _ZN13QFontEngineFTC1ERK8QFontDef
probe "$lib/libQt6Gui.so.6" font_database _ZN20QFontDatabasePrivate18ensureFontDatabaseEv return
# The text work: a font engine made (a fontconfig match, a FreeType face), a run shaped, a glyph
# loaded (its outline rendered, or only its advance).
probe "$lib/libQt6Gui.so.6" text_engine _ZN19QFontconfigDatabase10fontEngineERK8QFontDefPv return
probe "$lib/libQt6Gui.so.6" text_shape _ZNK11QTextEngine9shapeTextEi return
probe "$lib/libQt6Gui.so.6" text_glyph _ZNK13QFontEngineFT9loadGlyphEPNS_9QGlyphSetEjRK11QFixedPointN11QFontEngine11GlyphFormatEbb return
probe "$lib/libxcb.so.1" xcb_reply xcb_wait_for_reply return
probe "$lib/libxcb.so.1" xcb_reply64 xcb_wait_for_reply64 return

# A home as a user's after the first run, with the chosen form, or before it ("fresh"), with
# sixty applications.
make_home() {
  local home=$1 form=$2 compact=true
  rm -rf "$home"
  mkdir -p "$home/.local/share/applications" "$home/runtime"
  chmod 700 "$home/runtime"
  if [ "$form" != fresh ]; then
    mkdir -p "$home/.local/share/com.lornquist.kestrova" "$home/.config/com.lornquist.kestrova"
    [ "$form" = compact ] || compact=false
    touch "$home/.local/share/com.lornquist.kestrova/onboarded"
    printf '{"format": 1, "values": {"compactMode": {"bool": %s}, "launcherShortcutSuggested": {"bool": true}}}\n' \
      "$compact" >"$home/.config/com.lornquist.kestrova/com.lornquist.kestrova.json"
  fi
  for i in $(seq 60); do
    printf '[Desktop Entry]\nType=Application\nName=Application %s\nExec=true\nIcon=application-%s\n' "$i" "$i" \
      >"$home/.local/share/applications/application-$i.desktop"
  done
}

record() { # binary form name run
  local binary=$1 form=$2 name=$3 run=$4
  local home="$work/home-$name-$form" out="$work/$name-$form-$run.data"
  local arguments=()
  if [ "$binary" = "$floor" ]; then
    arguments=("$form")
    [ "$form" = fresh ] && arguments=(framed)
  fi
  # The home of a start that ran before is the home of a user's later start: caches in place. A
  # fresh install's is made anew for each start.
  [ -d "$home" ] && [ "$form" != fresh ] || make_home "$home" "$form"
  # KV_TIMELINE_STACKS=1: the stacks of the round trips and of the main thread's sleeps too
  # (kept with the recordings; read them with perf script -F tid,time,event,ip,sym,dso).
  local stacks=()
  [ "${KV_TIMELINE_STACKS:-}" = 1 ] && stacks=(--call-graph dwarf,16384)
  DISPLAY=":$display" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb \
    timeout -s TERM 2 perf record -q -C "$cpus" "${stacks[@]}" -o "$out" -e "$group:*" -e sched:sched_switch \
      -e sched:sched_wakeup -e sched:sched_process_exec -e exceptions:page_fault_user -- taskset -c "$cpus" "$binary" "${arguments[@]}" \
      >"$work/$name-$form-$run.log" 2>&1
  perf script -i "$out" -F comm,tid,time,event,trace 2>/dev/null >"$out.txt"
  [ "${KV_TIMELINE_STACKS:-}" = 1 ] || rm -f "$out"
}

for form in $forms; do
  # One start of each, not counted, so that both find their files in the page cache.
  record "$ours" "$form" ours warm
  record "$floor" "$form" floor warm
  for run in $(seq "$runs"); do
    record "$ours" "$form" ours "$run"
    record "$floor" "$form" floor "$run"
  done
done

python3 - "$work" "$forms" "$runs" <<'EOF'
import re, statistics, sys
work, forms, runs = sys.argv[1], sys.argv[2].split(), int(sys.argv[3])
line = re.compile(r'^\s*(\S.*?)\s+(\d+)\s+\[?\d*\]?\s*([\d.]+):\s+(\S+):\s*(.*)$')

def parse(path):
    events = []
    with open(path) as f:
        for text in f:
            m = line.match(text)
            if m:
                comm, tid, t, event, rest = m.groups()
                name = event.split(':', 1)[1] if ':' in event else event
                events.append((float(t), int(tid), name.removesuffix('__return'), rest, comm))
    return events

# The phases: (name, marker that ends it); a phase starts where the previous present one ended.
ours_phases = [('exec → main', 'ours_main'), ('main → QApplication', 'qapplication'),
               ('QApplication object', 'qapplication_ret'), ('role set-up', 'core_made'),
               ('core made → start', 'core_start'), ('core start: palette built', 'palette_show'),
               ('core start: palette shown', 'palette_show_ret'), ('core start: the rest', 'core_start_ret'),
               ('→ event loop', 'exec'), ('event loop → first frame flushed', 'paint_and_flush_ret')]
floor_phases = [('exec → main', 'floor_main'), ('main → QApplication', 'qapplication'),
                ('QApplication object', 'qapplication_ret'), ('window made and shown', 'exec'),
                ('event loop → first frame flushed', 'paint_and_flush_ret')]

def timeline(events, phases):
    exec_t = next((t for t, tid, e, rest, c in events if e == 'sched_process_exec'), None)
    if exec_t is None:
        return None
    main = next(tid for t, tid, e, rest, c in events if e == 'sched_process_exec')
    marks = {}
    wanted = {p[1] for p in phases}
    for t, tid, e, rest, c in events:
        if tid == main and e in wanted and e not in marks and t >= exec_t:
            marks[e] = t
    if 'paint_and_flush_ret' not in marks:
        return None
    end = marks['paint_and_flush_ret']
    # The main thread's states: off the processor from its switch-out to its switch-in.
    intervals = []  # (start, end, kind)
    out_at, out_kind = None, None
    in_reply = []
    reply_start, reply_depth = None, 0
    engines = []
    page_faults = []
    # The main thread's text work: the outermost calls of any of the text probes, and the font
    # engines' among them.
    text_depth, text_start, text_spans = 0, None, []
    engine_depth, engine_start, engine_spans = 0, None, []
    for t, tid, e, rest, c in events:
        if t > end:
            break
        if tid == main and e in ('text_engine', 'text_shape', 'text_glyph'):
            if text_depth == 0:
                text_start = t
            text_depth += 1
            if e == 'text_engine':
                if engine_depth == 0:
                    engine_start = t
                engine_depth += 1
        elif tid == main and e in ('text_engine_ret', 'text_shape_ret', 'text_glyph_ret') and text_depth > 0:
            text_depth -= 1
            if text_depth == 0:
                text_spans.append((text_start, t))
            if e == 'text_engine_ret' and engine_depth > 0:
                engine_depth -= 1
                if engine_depth == 0:
                    engine_spans.append((engine_start, t))
        if tid == main and e == 'page_fault_user':
            page_faults.append((t, rest))
        if e == 'font_engine_ft':
            engines.append(((t - exec_t) * 1e3, tid == main))
        # xcb_wait_for_reply and xcb_wait_for_reply64 nest: a round trip is the outermost call.
        if tid == main and e in ('xcb_reply', 'xcb_reply64'):
            if reply_depth == 0:
                reply_start = t
            reply_depth += 1
        elif tid == main and e in ('xcb_reply_ret', 'xcb_reply64_ret') and reply_depth > 0:
            reply_depth -= 1
            if reply_depth == 0:
                in_reply.append((reply_start, t))
        if e == 'sched_switch':
            m = re.search(r'prev_pid=(\d+) prev_prio=\d+ prev_state=(\S+) ==> next_comm=.* next_pid=(\d+)', rest)
            if not m:
                continue
            prev, state, nxt = int(m.group(1)), m.group(2), int(m.group(3))
            if prev == main:
                out_at = t
                out_kind = 'runnable' if state.startswith('R') else 'disk' if 'D' in state else 'sleep'
            if nxt == main and out_at is not None:
                intervals.append((out_at, t, out_kind))
                out_at = None
    def in_replies(a, b):
        return any(s <= a and b <= e for s, e in in_reply)
    rows = []
    start = exec_t
    for name, marker in phases:
        if marker not in marks:
            rows.append((name, None))
            continue
        stop = marks[marker]
        wall = stop - start
        waits = {'sleep: X round trip': 0.0, 'sleep: other': 0.0, 'disk': 0.0, 'runnable': 0.0}
        trips = sum(1 for s, e in in_reply if start <= s < stop)
        for a, b, kind in intervals:
            a2, b2 = max(a, start), min(b, stop)
            if b2 <= a2:
                continue
            if kind == 'sleep':
                kind = 'sleep: X round trip' if in_replies(a, b) else 'sleep: other'
            waits[kind] += b2 - a2
        running = wall - sum(waits.values())
        faults = sum(1 for t, f in page_faults if start <= t < stop)
        def within(spans):
            return sum(max(0.0, min(b, stop) - max(a, start)) for a, b in spans) * 1e3
        rows.append((name, dict(wall=wall * 1e3, running=running * 1e3, trips=trips, faults=faults,
                                text=within(text_spans), engines=within(engine_spans),
                                **{k: v * 1e3 for k, v in waits.items()})))
        start = stop
    return rows, (end - exec_t) * 1e3, engines

def median(values):
    return statistics.median(values) if values else None

columns = ['wall', 'running', 'sleep: X round trip', 'sleep: other', 'disk', 'runnable', 'trips', 'faults', 'text', 'engines']
for form in forms:
    for name, phases in (('ours', ours_phases), ('floor', floor_phases)):
        results = []
        for run in range(1, runs + 1):
            r = timeline(parse(f'{work}/{name}-{form}-{run}.data.txt'), phases)
            if r:
                results.append(r)
        if not results:
            print(f'{form} {name}: no first frame recorded')
            continue
        total = median([r[1] for r in results])
        print(f'\n{form}, {name}: exec → first frame flushed, median {total:.2f} ms over {len(results)} starts')
        print('| phase | ' + ' | '.join(columns) + ' |')
        print('|---' * (len(columns) + 1) + '|')
        for i, (phase, _) in enumerate(phases):
            cells = []
            for column in columns:
                values = [r[0][i][1][column] for r in results if r[0][i][1] is not None]
                v = median(values)
                cells.append('—' if v is None else (f'{v:.0f}' if column in ('trips', 'faults') else f'{v:.2f}'))
            print(f'| {phase} | ' + ' | '.join(cells) + ' |')
        engines = results[len(results) // 2][2]
        print('FreeType engines made before the first frame (ms after exec, main thread?): ' +
              ', '.join(f'{t:.1f}{"m" if m else "w"}' for t, m in engines))
EOF
