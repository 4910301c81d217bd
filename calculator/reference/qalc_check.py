#!/usr/bin/env python3
"""Compares the calculator engine with Debian's qalc on a generated corpus.

Every corpus line is one calculation written twice, once in our syntax and once in qalc's
(the two differ only where the programs name a thing differently, e.g. "c" against "oC").
Both programs run as separate processes in batch mode; numbers are compared at a relative
tolerance of 1e-9. Differences listed in known_differences.txt (a regular expression over our
expression and the reason) are reported apart; everything else is an unexplained difference.

Usage: qalc_check.py --eval build-calculator/calculator/calculator_reference_eval [--count N] [--seed S]
Exit status 1 when there are unexplained differences.
"""

import argparse
import math
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (ours, qalc's) unit names, grouped by kind so that conversions stay within one kind.
UNITS = {
    "length": [("mm", "mm"), ("cm", "cm"), ("m", "m"), ("km", "km"), ("in", "in"), ("ft", "ft"),
               ("yd", "yd"), ("mi", "mi"), ("au", "AU"), ("ly", "ly"), ("nmi", "nautical_mile")],
    "mass": [("mg", "mg"), ("g", "g"), ("kg", "kg"), ("lb", "lb"), ("oz", "oz"), ("t", "t"), ("ct", "carat")],
    "time": [("ms", "ms"), ("s", "s"), ("min", "min"), ("h", "h"), ("day", "d"), ("week", "week")],
    "area": [("m2", "m^2"), ("km2", "km^2"), ("ha", "ha"), ("acre", "acre"), ("ft2", "ft^2")],
    "volume": [("l", "L"), ("ml", "mL"), ("gal", "gal"), ("m3", "m^3"), ("cup", "cup")],
    "energy": [("j", "J"), ("kj", "kJ"), ("kwh", "kWh"), ("cal", "cal_th"), ("kcal", "kcal_th"), ("ev", "eV")],
    "power": [("w", "W"), ("kw", "kW"), ("hp", "hp")],
    "pressure": [("pa", "Pa"), ("kpa", "kPa"), ("bar", "bar"), ("psi", "psi"), ("atm", "atm")],
    "speed": [("m/s", "m/s"), ("km/h", "km/h"), ("mph", "mph"), ("kn", "knot")],
    "data": [("b", "B"), ("kb", "kB"), ("mb", "MB"), ("kib", "KiB"), ("mib", "MiB"), ("gb", "GB")],
    "frequency": [("hz", "Hz"), ("khz", "kHz"), ("mhz", "MHz")],
    "angle": [("deg", "deg"), ("rad", "rad"), ("arcmin", "arcmin")],
    "force": [("n", "N"), ("kN", "kN"), ("lbf", "lbf")],
}
TEMPERATURES = [("c", "oC"), ("f", "oF"), ("k", "K")]
FUNCTIONS = [("sqrt", "sqrt"), ("sin", "sin"), ("cos", "cos"), ("tan", "tan"), ("atan", "atan"),
             ("ln", "ln"), ("exp", "exp"), ("abs", "abs"), ("floor", "floor"), ("ceil", "ceil"),
             ("cbrt", "cbrt"), ("log", "log10"), ("log2", "log2"), ("sinh", "sinh"), ("round", "round")]

PERIODIC = {"sin", "cos", "tan"}


def number(rng):
    kind = rng.random()
    if kind < 0.5:
        return str(rng.randint(0, 999))
    if kind < 0.8:
        return f"{rng.randint(0, 99)}.{rng.randint(0, 999):03d}".rstrip("0").rstrip(".")
    return f"{rng.randint(1, 9)}e{rng.randint(-5, 8)}"


def arithmetic(rng, depth):
    """An expression over numbers, operators, brackets and functions, the same in both syntaxes."""
    if depth == 0 or rng.random() < 0.25:
        n = number(rng)
        return n, n
    choice = rng.random()
    if choice < 0.55:
        op = rng.choice(["+", "-", "*", "/", "+", "*"])
        a = arithmetic(rng, depth - 1)
        b = arithmetic(rng, depth - 1)
        return f"{a[0]} {op} {b[0]}", f"{a[1]} {op} {b[1]}"
    if choice < 0.65:
        a = arithmetic(rng, depth - 1)
        e = str(rng.randint(0, 4))
        return f"({a[0]})^{e}", f"({a[1]})^{e}"
    if choice < 0.8:
        a = arithmetic(rng, depth - 1)
        return f"({a[0]})", f"({a[1]})"
    if choice < 0.9:
        ours, theirs = rng.choice(FUNCTIONS)
        if ours in PERIODIC:
            # Above a few thousand radians the rounding of the argument to a double, not the
            # function, decides the digits; such a comparison tests nothing of ours.
            n = str(rng.randint(0, 2000) / 100)
            return f"{ours}({n})", f"{theirs}({n})"
        a = arithmetic(rng, depth - 1)
        return f"{ours}({a[0]})", f"{theirs}({a[1]})"
    a = arithmetic(rng, depth - 1)
    return f"-({a[0]})", f"-({a[1]})"


def conversion(rng):
    kind = rng.choice(list(UNITS))
    (u1, q1), (u2, q2) = rng.sample(UNITS[kind], 2)
    n = number(rng)
    return f"{n} {u1} to {u2}", f"({n} {q1})/({q2})"


def temperature(rng):
    (u1, q1), (u2, q2) = rng.sample(TEMPERATURES, 2)
    n = str(rng.randint(-100, 500))
    return f"{n} {u1} to {u2}", f"{n} {q1} to {q2}"


def unit_sum(rng):
    kind = rng.choice(list(UNITS))
    (u1, q1), (u2, q2), (u3, q3) = (rng.choice(UNITS[kind]) for _ in range(3))
    a, b = number(rng), number(rng)
    op = rng.choice(["+", "-"])
    return f"{a} {u1} {op} {b} {u2} to {u3}", f"({a} {q1} {op} {b} {q2})/({q3})"


def unit_ratio(rng):
    kind = rng.choice(list(UNITS))
    (u1, q1), (u2, q2) = (rng.choice(UNITS[kind]) for _ in range(2))
    a, b = number(rng), str(rng.randint(1, 999))
    return f"{a} {u1} / {b} {u2}", f"({a} {q1})/({b} {q2})"


def integer_ops(rng):
    a, b = rng.randint(0, 4095), rng.randint(0, 12)
    op = rng.choice(["&", "|", "<<", ">>", "mod"])
    if op == "mod":
        b = rng.randint(1, 97)
    if op in ("&", "|"):
        b = rng.randint(0, 4095)
    return f"{a} {op} {b}", f"{a} {op} {b}"


def factorial(rng):
    n = rng.randint(0, 20)
    return f"{n}!", f"{n}!"


def corpus(count, seed):
    rng = random.Random(seed)
    makers = [(lambda r: arithmetic(r, 3), 0.45), (conversion, 0.2), (temperature, 0.05), (unit_sum, 0.1),
              (unit_ratio, 0.08), (integer_ops, 0.07), (factorial, 0.05)]
    lines = []
    seen = set()
    while len(lines) < count:
        pick = rng.random()
        for maker, weight in makers:
            if pick < weight:
                pair = maker(rng)
                break
            pick -= weight
        else:
            pair = makers[0][0](rng)
        if pair[0] not in seen:
            seen.add(pair[0])
            lines.append(pair)
    return lines


NUMBER = re.compile(r"^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)(?:\s+[A-Za-z^0-9/*]+)?\s*$")


def parse_qalc(text):
    text = text.strip().replace("\u2212", "-")
    if text.startswith("approx. "):
        text = text[len("approx. "):]
    match = NUMBER.match(text)
    if not match:
        return None
    return float(match.group(1))


def run_ours(tool, expressions):
    out = subprocess.run([tool], input="\n".join(expressions) + "\n", capture_output=True, text=True, check=True)
    values = []
    for line in out.stdout.splitlines():
        values.append(None if line == "none" else float(line))
    return values


def run_qalc(expressions):
    with tempfile.TemporaryDirectory() as home, tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(expressions) + "\n")
        path = f.name
    try:
        env = dict(os.environ, HOME=home, LC_ALL="C")
        out = subprocess.run(["qalc", "-t", "-nocurrencies", "-s", "color 0", "-s", "precision 17",
                              "-s", "unicode off", "-s", "angle 1", "-s", "exp mode 0", "-f", path],
                             capture_output=True, text=True, env=env, timeout=600)
    finally:
        os.unlink(path)
    lines = [line for line in out.stdout.splitlines() if line.strip() != "Unrecognized option."]
    if len(lines) != len(expressions):
        sys.exit(f"qalc printed {len(lines)} lines for {len(expressions)} expressions")
    return [(line, parse_qalc(line)) for line in lines]


def known_differences():
    rules = []
    with open(os.path.join(HERE, "known_differences.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            pattern, _, reason = line.partition("\t")
            rules.append((re.compile(pattern), reason.strip()))
    return rules


def agree(a, b):
    if a is None or b is None:
        return a is None and b is None
    if a == b:
        return True
    if not (math.isfinite(a) and math.isfinite(b)):
        return False
    return abs(a - b) <= 1e-9 * max(abs(a), abs(b)) or (abs(a) < 1e-300 and abs(b) < 1e-300)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--eval", required=True, help="path of calculator_reference_eval")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    pairs = corpus(args.count, args.seed)
    ours = run_ours(args.eval, [p[0] for p in pairs])
    theirs = run_qalc([p[1] for p in pairs])
    rules = known_differences()

    explained = {}
    unexplained = []
    for (expression, qalc_expression), mine, (qalc_text, qalc_value) in zip(pairs, ours, theirs):
        if agree(mine, qalc_value):
            continue
        reason = next((r for pattern, r in rules if pattern.search(expression)), None)
        if reason is None and mine is None and qalc_value is not None and math.isinf(qalc_value):
            reason = "beyond the range of a double: qalc computes with arbitrary precision, the engine gives no answer"
        if reason:
            explained[reason] = explained.get(reason, 0) + 1
            if args.verbose:
                print(f"known: {expression!r}: ours {mine}, qalc {qalc_text!r} ({reason})")
        else:
            unexplained.append((expression, qalc_expression, mine, qalc_text))

    print(f"corpus: {len(pairs)} expressions")
    print(f"agree: {len(pairs) - len(unexplained) - sum(explained.values())}")
    for reason, n in sorted(explained.items(), key=lambda item: -item[1]):
        print(f"known difference ({n}): {reason}")
    print(f"unexplained differences: {len(unexplained)}")
    for expression, qalc_expression, mine, qalc_text in unexplained[:50]:
        print(f"  {expression!r} -> {mine}   qalc {qalc_expression!r} -> {qalc_text!r}")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
