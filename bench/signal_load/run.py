#!/usr/bin/env python3
"""Signalling load benchmark: nevlor-signal against a minimal Node `ws` relay, in one run.

For each server it holds N connections (idle ones plus relay pairs) from several client processes and
several source addresses in 127.0.0.0/8, reads the server's resident memory from /proc, then relays
messages between the pairs at rising rates and prints latency p50/p99/max, the server's CPU use, and the
highest rate at which p99 stays within 10 ms with nothing lost. Ratios between the two servers close it.

    tools/build && bench/signal_load/run.py [--connections 19900] [--workers 8] [--seconds 3]
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def rss_bytes(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def socket_count(pid):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"):
                count += 1
        except OSError:
            pass
    return count


def start_server(command):
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline().strip()
    if not line.startswith("listening on "):
        process.kill()
        sys.exit(f"{command[0]} did not start: {line!r}")
    return process, line[len("listening on "):]


def percentile(histogram, total, fraction):
    """The latency in µs below which `fraction` of the messages arrived."""
    wanted = fraction * total
    seen = 0
    for us in sorted(histogram):
        seen += histogram[us]
        if seen >= wanted:
            return us
    return 0


class Load:
    def __init__(self, address, args):
        self.workers = []
        idle_total = args.connections - 2 * args.pairs
        sources = ",".join(f"127.0.0.{2 + i}" for i in range(args.sources))
        worker = os.path.join(args.build, "bench", "signal_load", "signal-load-worker")
        for w in range(args.workers):
            idle = idle_total // args.workers + (1 if w < idle_total % args.workers else 0)
            pairs = args.pairs // args.workers + (1 if w < args.pairs % args.workers else 0)
            command = [worker, "--server", address, "--sources", sources, "--idle", str(idle),
                       "--pairs", str(pairs), "--base", str(100_000_000 + w * 1_000_000)]
            self.workers.append(subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
        self.opened = self.failed = 0
        self.warm = True
        for process in self.workers:
            fields = process.stdout.readline().split()
            if not fields or fields[0] != "ready":
                sys.exit("a load worker did not get ready")
            self.opened += int(fields[1])
            self.failed += int(fields[2])
            self.warm = self.warm and fields[3] == "1"

    def run(self, rate, seconds):
        for process in self.workers:
            process.stdin.write(f"run {rate / len(self.workers)} {seconds}\n")
            process.stdin.flush()
        sent = received = closed = 0
        max_ns = 0
        histogram = {}
        for process in self.workers:
            fields = process.stdout.readline().split()
            sent += int(fields[1])
            received += int(fields[2])
            closed += int(fields[3])
            max_ns = max(max_ns, int(fields[4]))
            for entry in fields[5:]:
                us, count = entry.split(":")
                histogram[int(us)] = histogram.get(int(us), 0) + int(count)
        return sent, received, closed, max_ns, histogram

    def stop(self):
        for process in self.workers:
            try:
                process.stdin.write("quit\n")
                process.stdin.flush()
            except BrokenPipeError:
                pass
        for process in self.workers:
            process.wait(timeout=30)


def measure(name, command, args):
    print(f"\n== {name}: {' '.join(os.path.relpath(c, ROOT) if c.startswith(ROOT) else c for c in command)}")
    server, address = start_server(command)
    time.sleep(0.5)
    rss_before = rss_bytes(server.pid)
    sockets_before = socket_count(server.pid)
    started = time.time()
    load = Load(address, args)
    time.sleep(args.settle)
    held = socket_count(server.pid) - sockets_before
    rss_idle = rss_bytes(server.pid)
    per_connection = (rss_idle - rss_before) / max(held, 1)
    print(f"connections: {load.opened} opened by {args.workers} processes from {args.sources} source addresses "
          f"in {time.time() - started:.1f} s, {load.failed} failed; the server holds {held}")
    print(f"resident memory: {rss_before / 2**20:.1f} MiB before, {rss_idle / 2**20:.1f} MiB with the connections: "
          f"{per_connection:.0f} bytes ({per_connection / 1024:.2f} KiB) per connection")
    if not load.warm:
        print("warning: not every pair relayed its warm-up message")

    print(f"{'rate/s':>9} {'sent':>9} {'lost':>6} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8} {'server cpu':>10} "
          f"{'busiest client':>14}")
    best = 0
    results = {}
    failures = 0
    for rate in args.rates:
        cpu_before, wall_before = cpu_seconds(server.pid), time.time()
        clients_before = [cpu_seconds(w.pid) for w in load.workers]
        sent, received, closed, max_ns, histogram = load.run(rate, args.seconds)
        wall = time.time() - wall_before
        cpu = (cpu_seconds(server.pid) - cpu_before) / wall
        client_cpu = max(cpu_seconds(w.pid) - b for w, b in zip(load.workers, clients_before)) / wall
        p50 = percentile(histogram, received, 0.50) / 1000
        p99 = percentile(histogram, received, 0.99) / 1000
        lost = sent - received
        ok = lost == 0 and closed == 0 and received > 0 and p99 <= 10
        results[rate] = (p50, p99, max_ns / 1e6, lost, cpu, ok)
        print(f"{rate:>9} {sent:>9} {lost:>6} {p50:>8.3f} {p99:>8.3f} {max_ns / 1e6:>8.2f} {cpu * 100:>9.0f}% "
              f"{client_cpu * 100:>13.0f}%" + ("" if ok else "  over the limit"))
        if ok:
            best = rate
            failures = 0
        else:
            failures += 1
            if failures >= 2:
                break
            time.sleep(2)  # let a backlog drain before the next step
    rss_after = rss_bytes(server.pid)
    print(f"highest rate with p99 <= 10 ms and nothing lost: {best}/s; resident memory after the load: "
          f"{rss_after / 2**20:.1f} MiB")
    load.stop()
    server.terminate()
    server.wait(timeout=30)
    return {"per_connection": per_connection, "held": held, "best": best, "results": results}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--connections", type=int, default=19_900, help="connections per server (default 19900)")
    parser.add_argument("--pairs", type=int, default=200, help="relaying pairs among them (default 200)")
    parser.add_argument("--workers", type=int, default=8, help="client processes (default 8)")
    parser.add_argument("--sources", type=int, default=8, help="source addresses 127.0.0.2... (default 8)")
    parser.add_argument("--seconds", type=float, default=3, help="length of each rate step (default 3)")
    parser.add_argument("--settle", type=float, default=2, help="wait before reading memory (default 2 s)")
    parser.add_argument("--rates", type=lambda s: [int(r) for r in s.split(",")],
                        default=[1000, 5000, 10000, 20000, 50000, 100000, 150000, 200000, 300000, 400000,
                                 500000, 700000, 1000000])
    parser.add_argument("--threads", type=lambda s: [int(t) for t in s.split(",")],
                        default=[1, os.cpu_count() or 1],
                        help="nevlor-signal event loops to measure, e.g. 1,4 (default: 1 and one per core)")
    parser.add_argument("--only", choices=["nevlor", "node"], help="measure one server only")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build tree (default build/)")
    args = parser.parse_args()

    node = ["node", os.path.join(ROOT, "bench", "node_relay", "relay.js"), "--listen", "127.0.0.1:0"]
    measured = {}
    if args.only != "node":
        for threads in args.threads:
            nevlor = [os.path.join(args.build, "bin", "nevlor-signal"), "--listen", "127.0.0.1:0",
                      "--threads", str(threads)]
            measured[threads] = measure(f"nevlor-signal, {threads} event loop{'s' if threads > 1 else ''}",
                                        nevlor, args)
    if args.only != "nevlor":
        measured["node"] = measure("Node ws relay", node, args)
    for threads in args.threads if "node" in measured else []:
        if threads not in measured:
            continue
        a, b = measured[threads], measured["node"]
        print(f"\n== nevlor-signal with {threads} event loop{'s' if threads > 1 else ''} against the Node ws relay")
        print(f"memory per connection: {a['per_connection']:.0f} against {b['per_connection']:.0f} bytes: "
              f"{b['per_connection'] / max(a['per_connection'], 1):.1f} times less")
        print(f"highest rate (p99 <= 10 ms, nothing lost): {a['best']}/s against {b['best']}/s: "
              f"{a['best'] / max(b['best'], 1):.1f} times higher")
        common = [r for r in a["results"] if r in b["results"] and a["results"][r][5] and b["results"][r][5]]
        if common:
            r = max(common)
            print(f"at {r}/s: p99 {a['results'][r][1]:.3f} ms against {b['results'][r][1]:.3f} ms, server cpu "
                  f"{a['results'][r][4] * 100:.0f}% against {b['results'][r][4] * 100:.0f}%")


if __name__ == "__main__":
    main()
