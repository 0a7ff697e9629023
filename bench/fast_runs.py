#!/usr/bin/env python3
"""Reads the stamped logs of bench/fast_convergence.sh and bench/fast_scaling.sh
(each line "<wall clock> <kelvo's output line>", the first "<wall clock> #launch")
and prints their tables in Markdown; the convergence part also writes the CSV
of the trajectories and their SVG plot. Python 3 standard library only.

  fast_runs.py convergence WORK OUT_DIR THREADS SEEDS EXACT_ITERATIONS
  fast_runs.py scaling WORK THREADS Ks
"""
import csv
import math
import os
import re
import statistics
import sys

RUNNING = re.compile(r">>> running time for (\d+)-iteration: (\S+) seconds")
TRAIN_BANNER = "++++++++++++ KELVO train log-likelihood +++++++++++++++"
HELD_OUT_BANNER = "++++++++++++ KELVO held-out log-likelihood +++++++++++++++"


class Run:
    """One training run as its stamped output tells it."""

    def __init__(self, path):
        self.path = path
        self.sweeps = []  # (iteration, wall seconds, printed seconds)
        self.likelihoods = []  # (iteration, value, seconds of its own evaluation, clock when printed)
        self.init_seconds = None
        self.corpus = {}
        launch = None
        init_begin = None
        last = None  # the clock at the end of the previous stage
        banner = None
        with open(path, encoding="utf-8") as f:
            for raw in f:
                clock_text, _, line = raw.rstrip("\n").partition(" ")
                clock = float(clock_text)
                if line == "#launch":
                    launch = clock
                elif line.startswith("the size of the sift vocabulary:"):
                    self.corpus["v"] = int(line.split(":")[1])
                elif line.startswith("number of documents"):
                    self.corpus["D"] = int(line.split(":")[1])
                elif line.startswith("words total"):
                    self.corpus["N"] = int(line.split(":")[1])
                elif line.startswith("max length"):
                    self.corpus["max_length"] = int(line.split(":")[1])
                elif line.startswith(">>>>>> Begin initialize the states"):
                    init_begin = clock
                elif line.startswith("<<<<<< End initialization"):
                    self.init_seconds = clock - init_begin
                    last = clock
                elif RUNNING.match(line):
                    m = RUNNING.match(line)
                    self.sweeps.append((int(m.group(1)), clock - last, float(m.group(2))))
                    last = clock
                elif line in (TRAIN_BANNER, HELD_OUT_BANNER):
                    banner = line
                elif line.startswith(" ===> ") and banner is not None:
                    if banner == TRAIN_BANNER:
                        self.likelihoods.append((self.sweeps[-1][0], float(line[6:]), clock - last, clock))
                    banner = None
                    last = clock
        if launch is None or self.init_seconds is None or not self.sweeps:
            raise SystemExit(f"fast_runs.py: {path}: not the stamped output of a training run")
        self.launch = launch

    def trajectory(self):
        """Per printed log-likelihood: (iteration, value, summed sweep wall time,
        summed printed sweep time, time from launch to the line)."""
        rows = []
        wall = printed = 0.0
        sweeps = iter(self.sweeps)
        for iteration, value, _, clock in self.likelihoods:
            for i, w, p in sweeps:
                wall += w
                printed += p
                if i == iteration:
                    break
            rows.append((iteration, value, wall, printed, clock - self.launch))
        return rows

    def median_sweep(self):
        """Median wall and printed seconds of the sweeps after the first (the
        first also holds the sampler's setup after the initialisation)."""
        later = self.sweeps[1:] or self.sweeps
        return statistics.median(w for _, w, _ in later), statistics.median(p for _, _, p in later)


def seconds(x):
    return "–" if x is None else f"{x:.3f}" if x < 10 else f"{x:.2f}"


def ratio(x):
    return "–" if x is None else f"{x:.1f}×" if x < 100 else f"{x:.0f}×"


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()


# ---------------------------------------------------------------- convergence


def convergence(work, out_dir, threads_all, seeds, exact_iterations):
    configs = [("exact", 1), ("fast", 1), ("fast", threads_all)]

    def name(sampler, threads, seed):
        return f"exact_s{seed}" if sampler == "exact" else f"fast_t{threads}_s{seed}"

    runs = {c: [(s, Run(os.path.join(work, name(*c, s) + ".log"))) for s in seeds] for c in configs}
    label = {c: "exact" if c[0] == "exact" else f"fast, {c[1]} thread{'s' if c[1] > 1 else ''}" for c in configs}

    os.makedirs(out_dir, exist_ok=True)
    csv_path = os.path.join(out_dir, "fast_convergence.csv")
    with open(csv_path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["sampler", "threads", "seed", "iteration", "seconds", "log_likelihood", "printed_seconds",
                    "elapsed_seconds"])
        for (sampler, threads), seeded in runs.items():
            for seed, run in seeded:
                for it, value, wall, printed, elapsed in run.trajectory():
                    w.writerow([sampler, threads, seed, it, f"{wall:.4f}", f"{value:.6f}", f"{printed:.4f}",
                                f"{elapsed:.4f}"])

    # The target: the exact sampler's mean log-likelihood at its last
    # iteration. Per run (seed, trajectory row, reached): the exact runs at that
    # iteration; a fast run at its first printed iteration at or above the
    # target, or at its last row, not reached.
    reached = {}
    for seed, run in runs[configs[0]]:
        rows = [r for r in run.trajectory() if r[0] == exact_iterations]
        if not rows:
            raise SystemExit(f"fast_runs.py: {run.path}: no log-likelihood at iteration {exact_iterations}")
        reached.setdefault(configs[0], []).append((seed, rows[0], True))
    target = statistics.mean(row[1] for _, row, _ in reached[configs[0]])
    for c in configs[1:]:
        reached[c] = []
        for seed, run in runs[c]:
            trajectory = run.trajectory()
            hits = [r for r in trajectory if r[1] >= target]
            reached[c].append((seed, hits[0], True) if hits else (seed, trajectory[-1], False))

    print(f"Target: the exact sampler's mean training log-likelihood at iteration {exact_iterations} over "
          f"{len(seeds)} seeds: {target:.6f}.\n")
    print("Per seed, the first printed iteration (every third) at or above the target (exact: iteration "
          f"{exact_iterations}); times up to and including that iteration's sweep:\n")
    rows = []
    for c in configs:
        for seed, (it, value, wall, printed, elapsed), ok in reached[c]:
            rows.append([label[c], str(seed), str(it) if ok else f"not by {it}", f"{value:.6f}", seconds(wall),
                         seconds(printed), seconds(elapsed)])
    table(["run", "seed", "iteration", "log-likelihood", "sweeps, wall (s)", "sweeps, printed (s)",
           "launch to that line (s)"], rows)

    def means(c):
        entries = reached[c]
        return [statistics.mean(e[1][k] for e in entries) for k in (0, 2, 3, 4)], all(e[2] for e in entries)

    exact_means, _ = means(configs[0])
    goals = {("fast", 1): 8, ("fast", threads_all): 50}
    rows = []
    verdicts = []
    for c in configs:
        (it, wall, printed, elapsed), complete = means(c)
        bound = "" if complete else "< "
        above = "" if complete else "> "
        row = [label[c], above + f"{it:.1f}", above + seconds(wall), above + seconds(printed),
               above + seconds(elapsed)]
        ratios = [exact_means[1] / wall, exact_means[2] / printed, exact_means[3] / elapsed]
        row += [bound + ratio(r) for r in ratios]
        if c in goals:
            goal = goals[c]
            if ratios[0] < goal:
                verdict = f"missed: {bound}{ratios[0]:.1f}× of {goal}×"
            elif complete:
                verdict = "met"
            else:
                verdict = "undecided: a run did not reach the target (raise FAST_ITERATIONS)"
            row += [f"≥ {goal}×", verdict]
            verdicts.append((label[c], verdict))
        else:
            row += ["–", "–"]
        rows.append(row)
    print("Means over the seeds, and the exact sampler's mean time over each run's mean time "
          "(a run that never reaches the target counts with its whole run: the ratio is then a bound):\n")
    table(["run", "iteration", "sweeps, wall (s)", "sweeps, printed (s)", "launch to line (s)",
           "ratio, sweeps wall", "ratio, printed", "ratio, launch to line", "goal (sweeps wall)", "verdict"],
          rows)

    rows = []
    for c in configs:
        seeded = [run for _, run in runs[c]]
        medians = [run.median_sweep() for run in seeded]
        evaluations = [e[2] for run in seeded for e in run.likelihoods]
        rows.append([label[c], seconds(statistics.mean(run.init_seconds for run in seeded)),
                     seconds(statistics.mean(m[0] for m in medians)), seconds(statistics.mean(m[1] for m in medians)),
                     seconds(statistics.mean(evaluations))])
    print("What each stage costs (means over the seeds; a sweep's figure is the median of the sweeps after "
          "the first):\n")
    table(["run", "initialisation (s)", "sweep, wall (s)", "sweep, printed (s)", "one log-likelihood (s)"], rows)

    svg_path = os.path.join(out_dir, "fast_convergence.svg")
    plot(runs, configs, label, target, exact_iterations, svg_path)
    print(f"Wrote {csv_path} and {svg_path}.")
    for who, verdict in verdicts:
        print(f"Goal, {who}: {verdict}.")


COLOURS = {"exact": "#333333", "fast1": "#1f77b4", "fastN": "#d62728"}


def plot(runs, configs, label, target, exact_iterations, path):
    """Two panels side by side: log-likelihood per iteration and per second of
    summed sweep wall time, one line per seed, the target dashed."""
    width, height = 980, 420
    margin_left, margin_right, margin_top, margin_bottom = 70, 20, 40, 55
    gap = 60
    panel_w = (width - margin_left - margin_right - gap) / 2
    panel_h = height - margin_top - margin_bottom
    trajectories = {c: [run.trajectory() for _, run in runs[c]] for c in configs}
    values = [r[1] for ts in trajectories.values() for t in ts for r in t]
    y_low, y_high = nice_range(min(values), max(values))
    colour = {configs[0]: COLOURS["exact"], configs[1]: COLOURS["fast1"], configs[2]: COLOURS["fastN"]}
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    panels = [("iteration", 0, "log-likelihood per iteration"),
              ("summed sweep wall time (s)", 2, "log-likelihood per second")]
    for index, (x_title, column, title) in enumerate(panels):
        x0 = margin_left + index * (panel_w + gap)
        xs = [r[column] for ts in trajectories.values() for t in ts for r in t]
        x_low, x_high = 0.0, nice_range(0.0, max(xs))[1]

        def px(x):
            return x0 + (x - x_low) / (x_high - x_low) * panel_w

        def py(y):
            return margin_top + (y_high - y) / (y_high - y_low) * panel_h

        out.append(f'<text x="{x0 + panel_w / 2:.1f}" y="{margin_top - 14}" text-anchor="middle" '
                   f'font-size="14">{title}</text>')
        out.append(f'<rect x="{x0:.1f}" y="{margin_top}" width="{panel_w:.1f}" height="{panel_h}" '
                   f'fill="none" stroke="#999"/>')
        for tick, text in ticks(x_low, x_high):
            out.append(f'<line x1="{px(tick):.1f}" y1="{margin_top + panel_h}" x2="{px(tick):.1f}" '
                       f'y2="{margin_top + panel_h + 5}" stroke="#999"/>')
            out.append(f'<text x="{px(tick):.1f}" y="{margin_top + panel_h + 18}" text-anchor="middle">{text}</text>')
        for tick, text in ticks(y_low, y_high):
            out.append(f'<line x1="{x0 - 5:.1f}" y1="{py(tick):.1f}" x2="{x0 + panel_w:.1f}" y2="{py(tick):.1f}" '
                       f'stroke="#eee"/>')
            out.append(f'<text x="{x0 - 8:.1f}" y="{py(tick) + 4:.1f}" text-anchor="end">{text}</text>')
        out.append(f'<text x="{x0 + panel_w / 2:.1f}" y="{height - 15}" text-anchor="middle">{x_title}</text>')
        out.append(f'<line x1="{x0:.1f}" y1="{py(target):.1f}" x2="{x0 + panel_w:.1f}" y2="{py(target):.1f}" '
                   f'stroke="#2ca02c" stroke-dasharray="6 4"/>')
        if column == 0 and [[r[:2] for r in t] for t in trajectories[configs[1]]] == \
                [[r[:2] for r in t] for t in trajectories[configs[2]]]:
            out.append(f'<text x="{x0 + panel_w - 8:.1f}" y="{margin_top + panel_h - 10}" text-anchor="end" '
                       f'fill="#555">the fast lines coincide: the same chain on any number of threads</text>')
        for c in configs:
            for t in trajectories[c]:
                points = " ".join(f"{px(r[column]):.1f},{py(r[1]):.1f}" for r in t)
                out.append(f'<polyline points="{points}" fill="none" stroke="{colour[c]}" stroke-width="1.2" '
                           f'stroke-opacity="0.8"/>')
    out.append(f'<text x="20" y="{margin_top + panel_h / 2:.1f}" text-anchor="middle" '
               f'transform="rotate(-90 20 {margin_top + panel_h / 2:.1f})">training log-likelihood per token</text>')
    # The legend, inside the right-hand panel's lower right corner.
    legend = [(label[c], colour[c], "") for c in configs]
    legend.append((f"exact mean at iteration {exact_iterations}", "#2ca02c", ' stroke-dasharray="6 4"'))
    lx = width - margin_right - 250
    ly = margin_top + panel_h - 18 * len(legend) - 8
    out.append(f'<rect x="{lx - 8}" y="{ly - 14}" width="250" height="{18 * len(legend) + 10}" fill="white" '
               f'stroke="#ccc"/>')
    for i, (text, stroke, dash) in enumerate(legend):
        y = ly + 18 * i
        out.append(f'<line x1="{lx}" y1="{y - 4}" x2="{lx + 26}" y2="{y - 4}" stroke="{stroke}" stroke-width="2"'
                   f'{dash}/>')
        out.append(f'<text x="{lx + 34}" y="{y}">{text} ({len(runs[configs[0]])} seeds)</text>'
                   if i < len(configs) else f'<text x="{lx + 34}" y="{y}">{text}</text>')
    out.append("</svg>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def nice_step(span):
    """A round tick step that cuts span into about six parts."""
    raw = span / 6
    magnitude = 10 ** math.floor(math.log10(raw))
    return next(f * magnitude for f in (1, 2, 2.5, 5, 10) if raw <= f * magnitude)


def nice_range(low, high):
    step = nice_step(high - low if high > low else 1.0)
    return step * math.floor(low / step), step * math.ceil(high / step)


def ticks(low, high):
    """The round values between low and high, as (value, label) with the step's decimals."""
    step = nice_step(high - low)
    decimals = len(f"{step:g}".partition(".")[2])
    first = math.ceil(low / step - 1e-9)
    values = [(first + i) * step for i in range(math.floor(high / step + 1e-9) - first + 1)]
    return [(v, f"{v:.{decimals}f}") for v in values]


# -------------------------------------------------------------------- scaling


MEMORY_GOAL = 1.5  # peak resident memory over the tables and the per-thread buffers


def peak_kib(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "Maximum resident set size (kbytes):" in line:
                return int(line.rsplit(":", 1)[1])
    raise SystemExit(f"fast_runs.py: {path}: no \"Maximum resident set size\" line")


def tables_bytes(K, c):
    """The count tables: topic-word K x v ints, document-topic (K+1) x D
    doubles, the topics z and the corpus's word ids (an int per token each)."""
    return K * c["v"] * 4 + (K + 1) * c["D"] * 8 + 2 * c["N"] * 4


def thread_buffer_bytes(K, c):
    """One sampling thread's buffers as the fast sampler allocates them now.
    Both kernels: the document's K topic counts and up to 2 ints per position
    of changed topics; K ints of topic-total changes; the moves the thread
    merges next (12 bytes each, room for max(2048, the longest document)),
    with the two steps their tokens' places too (4 bytes each); not counted:
    the phase's start topics (4 bytes per token of the largest phase, shared
    by the threads); DocumentDeltas (a hash table of 8-byte keys, 4-byte
    values and an 8-byte list of used places over the first power of two >=
    4 x the longest document, at least 16; K topic totals; a bit per word slot
    over the first power of two >= max(1024, 16 x the longest document)),
    sized for the longest document with the two steps and for none with the
    exact draw. The two steps (K > 200): 24 bytes of proposals per position of
    the longest document, the class term's K exponentials and stamps. The
    exact draw (K <= 200): a 32-bit uniform per position (in blocks of four);
    K doubles of factors, per-total and document parts, the weights (K rounded
    up to 8), 8 group sums, K ints of total changes and of one word's
    changes; the document's moves (12 bytes per position), its moved words'
    table (two ints a place over the first power of two >= 2 x the longest
    document, at least 16), the used places (8 bytes per position) and a bit
    per word slot as above. Update with the code."""
    L = c["max_length"]

    def room(n, least):
        """The first power of two >= n, and >= least."""
        size = least
        while size < n:
            size *= 2
        return size

    def word_bits(length):
        return room(16 * length, 1024) // 8

    def deltas(length):
        return 20 * room(4 * length, 16) + 4 * K + word_bits(length)

    merge_room = max(2048, L)
    common = (4 * K + 8 * L) + 4 * K + 12 * merge_room
    if K > 200:
        return common + 4 * merge_room + deltas(L) + 24 * L + 12 * K
    padded = (K + 7) // 8 * 8
    exact = 3 * 8 * K + 8 * padded + 64 + 2 * 4 * K + 12 * L + 8 * room(2 * L, 16) + 8 * L + word_bits(L)
    return common + deltas(0) + 4 * (4 * ((L + 3) // 4)) + exact


def word_index_bytes(K, c):
    """The fast sampler's tokens word by word (WordTopics): v + 1 offsets, a
    topic per token and a spare one (16 bits up to 65,536 topics, else 4
    bytes), D + 1 document offsets and a slot per token; only the two steps
    (K > 200) keep them. An upper bound: a frequent word (more than 16 K
    tokens) keeps a row of 6 K bytes (WordProposal) instead of its tokens and
    slots, which the run's log does not tell."""
    if K <= 200:
        return 0
    topic_bytes = 2 if K <= 65536 else 4
    return 4 * (c["v"] + 1 + c["D"] + 1 + c["N"]) + topic_bytes * (c["N"] + 1)


def scaling(work, thread_counts, Ks):
    mib = 1024 * 1024
    baseline = peak_kib(os.path.join(work, "version.time")) * 1024
    memory_rows = []
    growth = []
    for K in Ks:
        exact = Run(os.path.join(work, f"exact_K{K}.log"))
        c = exact.corpus
        N = c["N"]
        exact_wall, exact_printed = exact.median_sweep()
        exact_peak = peak_kib(os.path.join(work, f"exact_K{K}.time")) * 1024
        tables = tables_bytes(K, c)
        print(f"K = {K}: seconds per sweep (median of the sweeps after the first, wall time from the stamped "
              "lines), tokens per second, and the ratios:\n")
        rows = [["exact", f"{seconds(exact_wall)} (processor {seconds(exact_printed)})",
                 f"{N / exact_wall / 1e6:.2f}", "–", "1", f"{exact_peak / mib:.1f}", f"{exact_peak / tables:.2f}"]]
        memory_rows.append([str(K), "exact", f"{exact_peak / mib:.1f}", f"{tables / mib:.1f}", "–", "–",
                            f"{exact_peak / tables:.2f}", "–", "–"])
        one = None
        peaks = {}
        for threads in thread_counts:
            run = Run(os.path.join(work, f"fast_K{K}_t{threads}.log"))
            wall, _ = run.median_sweep()
            one = wall if threads == 1 else one
            peak = peak_kib(os.path.join(work, f"fast_K{K}_t{threads}.time")) * 1024
            buffers = threads * thread_buffer_bytes(K, c)
            index = word_index_bytes(K, c)
            rows.append([f"fast, {threads} thread{'s' if threads > 1 else ''}", seconds(wall), f"{N / wall / 1e6:.2f}",
                         ratio(one / wall) if one else "–", ratio(exact_wall / wall), f"{peak / mib:.1f}",
                         f"{peak / (tables + buffers):.2f}"])
            memory_rows.append([str(K), f"fast, {threads}", f"{peak / mib:.1f}", f"{tables / mib:.1f}",
                                f"{buffers / mib:.2f}", f"{index / mib:.1f}" if index else "–",
                                f"{peak / (tables + buffers):.2f}",
                                f"{peak / (tables + buffers + index):.2f}" if index else "–",
                                "met" if peak <= MEMORY_GOAL * (tables + buffers) else "missed"])
            peaks[threads] = peak
        table(["run", "s / sweep", "M tokens/s", "speed-up over 1 thread", "exact sweep / this sweep",
               "peak RSS (MiB)", "peak / (tables + buffers)"], rows)
        most = max(thread_counts)
        if most > 1:
            growth.append(f"K = {K}: {(peaks[most] - peaks[1]) / (most - 1) / 1024:.0f} KiB per thread measured "
                          f"({most} threads against 1), {thread_buffer_bytes(K, c) / 1024:.0f} KiB of buffers "
                          "counted")
    print(f"Memory: peak resident set (/usr/bin/time -v) against the count tables (topic-word K x v ints, "
          f"document-topic (K+1) x D doubles, z and the corpus's word ids), the fast sampler's per-thread buffers "
          f"and its word-by-word token index (a slot and a topic per token, the topic in 16 bits up to 65,536 "
          f"topics; kept only for K > 200); `kelvo --version` alone peaks at "
          f"{baseline / mib:.1f} MiB:\n")
    table(["K", "run", "peak (MiB)", "tables (MiB)", "per-thread buffers (MiB)", "token index (MiB)",
           "peak / (tables + buffers)", "peak / (tables + buffers + index)", f"goal ≤ {MEMORY_GOAL}×"],
          memory_rows)
    if growth:
        print("Growth of the peak with the threads: " + "; ".join(growth) + ".\n")


def main(argv):
    if len(argv) >= 7 and argv[1] == "convergence":
        convergence(argv[2], argv[3], int(argv[4]), [int(s) for s in argv[5].split()], int(argv[6]))
    elif len(argv) >= 5 and argv[1] == "scaling":
        scaling(argv[2], [int(t) for t in argv[3].split()], [int(k) for k in argv[4].split()])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
