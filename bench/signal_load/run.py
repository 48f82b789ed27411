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
import shutil
import socket
import subprocess
import sys
import tempfile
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
    def __init__(self, addresses, args, cross):
        """Clients for every server in `addresses`; with `cross`, each pair's receiver is on the next server."""
        self.workers = []
        n = len(addresses)
        count = -(-args.workers // n) * n  # a multiple of the servers, so that each gets as many
        idle_total = args.connections * n - 2 * args.pairs
        sources = ",".join(f"127.0.0.{2 + i}" for i in range(args.sources))
        worker = os.path.join(args.build, "bench", "signal_load", "signal-load-worker")
        for w in range(count):
            idle = idle_total // count + (1 if w < idle_total % count else 0)
            pairs = args.pairs // count + (1 if w < args.pairs % count else 0)
            command = [worker, "--server", addresses[w % n], "--sources", sources, "--idle", str(idle),
                       "--pairs", str(pairs), "--base", str(100_000_000 + w * 1_000_000)]
            if cross and n > 1:
                command += ["--receivers", addresses[(w + 1) % n]]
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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Redis:
    """A redis-server of the benchmark's own, on a free loopback port, keeping nothing on disk."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="signal-load-redis-")
        self.port = free_port()
        self.process = subprocess.Popen(
            ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
             "--dir", self.folder, "--loglevel", "warning"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as s:
                    s.sendall(b"PING\r\n")
                    if s.recv(16).startswith(b"+PONG"):
                        return
            except OSError:
                time.sleep(0.05)
        sys.exit("redis-server did not start")

    def url(self):
        return f"redis://127.0.0.1:{self.port}"

    def command(self, text):
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            s.sendall(text.encode() + b"\r\n")
            data = b""
            while not data.endswith(b"\r\n") or (data.startswith(b"$") and data.count(b"\r\n") < 2):
                data += s.recv(65536)
            return data.decode(errors="replace")

    def eval_stats(self):
        """(calls, µs) of every script Redis has run so far."""
        for line in self.command("INFO commandstats").splitlines():
            if line.startswith("cmdstat_eval:"):
                fields = dict(f.split("=") for f in line.split(":", 1)[1].split(","))
                return int(fields["calls"]), float(fields["usec"])
        return 0, 0.0

    def stall(self, seconds):
        """PING round trips for `seconds`: (count, p50 ms, p99 ms, max ms)."""
        times = []
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            end = time.time() + seconds
            while time.time() < end:
                start = time.perf_counter()
                s.sendall(b"PING\r\n")
                if not s.recv(16).startswith(b"+PONG"):
                    break
                times.append((time.perf_counter() - start) * 1000)
                time.sleep(0.001)
        times.sort()
        if not times:
            return 0, 0, 0, 0
        return len(times), times[len(times) // 2], times[int(len(times) * 0.99)], times[-1]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)


def load_average():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


def measure(name, commands, args, redis=None):
    """Runs the rising rates against the servers started by `commands` (several: nodes of one number space,
    every pair across two of them)."""
    print(f"\n== {name}: {' '.join(os.path.relpath(c, ROOT) if c.startswith(ROOT) else c for c in commands[0])}"
          f"{f' (and {len(commands) - 1} more)' if len(commands) > 1 else ''}; {load_average()}")
    servers, addresses = zip(*(start_server(command) for command in commands))
    time.sleep(0.5)
    rss_before = [rss_bytes(s.pid) for s in servers]
    sockets_before = [socket_count(s.pid) for s in servers]
    redis_rss_before = rss_bytes(redis.process.pid) if redis else 0
    started = time.time()
    load = Load(list(addresses), args, cross=len(servers) > 1)
    time.sleep(args.settle)
    held = [socket_count(s.pid) - b for s, b in zip(servers, sockets_before)]
    per_connection = [(rss_bytes(s.pid) - b) / max(h, 1) for s, b, h in zip(servers, rss_before, held)]
    print(f"connections: {load.opened} opened by {len(load.workers)} processes from {args.sources} source addresses "
          f"in {time.time() - started:.1f} s, {load.failed} failed; held per server: {', '.join(map(str, held))}")
    print("resident memory per connection: " + ", ".join(f"{b:.0f} bytes" for b in per_connection) +
          (" (one figure per node)" if len(servers) > 1 else ""))
    if redis:
        redis_rss = rss_bytes(redis.process.pid)
        print(f"redis-server: {redis_rss / 2**20:.1f} MiB resident, {(redis_rss - redis_rss_before) / max(sum(held), 1):.0f}"
              f" bytes per registered number")
        calls_before, usec_before = redis.eval_stats()
        count, p50, p99, worst = redis.stall(args.stall)
        calls, usec = redis.eval_stats()
        print(f"redis PING while the nodes refresh their {sum(held)} numbers ({count} in {args.stall:.0f} s): "
              f"p50 {p50:.3f} ms, p99 {p99:.3f} ms, max {worst:.2f} ms")
        if calls > calls_before:
            each = (usec - usec_before) / (calls - calls_before)
            per_node = -(-max(held) // 256)
            print(f"refresh scripts: {calls - calls_before} in {args.stall:.0f} s, {each:.0f} µs each in Redis; a "
                  f"node's round is {per_node} scripts, {per_node * each / 1000:.1f} ms of Redis if sent at once; in "
                  f"slices of {-(-max(held) // 33)} numbers a tick (the default TTL) at most "
                  f"{-(-(-(-max(held) // 33)) // 256) * each / 1000:.1f} ms at a time")
    if not load.warm:
        print("warning: not every pair relayed its warm-up message")

    print(f"{'rate/s':>9} {'sent':>9} {'lost':>6} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8} {'servers cpu':>12} "
          f"{'redis cpu':>9} {'busiest client':>14}")
    best = 0
    results = {}
    failures = 0
    for rate in args.rates:
        cpu_before, wall_before = [cpu_seconds(s.pid) for s in servers], time.time()
        redis_before = cpu_seconds(redis.process.pid) if redis else 0
        clients_before = [cpu_seconds(w.pid) for w in load.workers]
        sent, received, closed, max_ns, histogram = load.run(rate, args.seconds)
        wall = time.time() - wall_before
        cpu = [(cpu_seconds(s.pid) - b) / wall for s, b in zip(servers, cpu_before)]
        redis_cpu = (cpu_seconds(redis.process.pid) - redis_before) / wall if redis else 0
        client_cpu = max(cpu_seconds(w.pid) - b for w, b in zip(load.workers, clients_before)) / wall
        p50 = percentile(histogram, received, 0.50) / 1000
        p99 = percentile(histogram, received, 0.99) / 1000
        lost = sent - received
        ok = lost == 0 and closed == 0 and received > 0 and p99 <= 10
        results[rate] = (p50, p99, max_ns / 1e6, lost, sum(cpu), ok, redis_cpu)
        cpu_text = "+".join(f"{c * 100:.0f}" for c in cpu) + "%"
        print(f"{rate:>9} {sent:>9} {lost:>6} {p50:>8.3f} {p99:>8.3f} {max_ns / 1e6:>8.2f} {cpu_text:>12} "
              f"{(f'{redis_cpu * 100:.0f}%' if redis else '-'):>9} {client_cpu * 100:>13.0f}%" +
              ("" if ok else "  over the limit"))
        if ok:
            best = rate
            failures = 0
        else:
            failures += 1
            if failures >= 2:
                break
            time.sleep(2)  # let a backlog drain before the next step
    rss_after = [rss_bytes(s.pid) for s in servers]
    print(f"highest rate with p99 <= 10 ms and nothing lost: {best}/s; resident memory after the load: "
          + ", ".join(f"{r / 2**20:.1f} MiB" for r in rss_after) + f"; {load_average()}")
    load.stop()
    for server in servers:
        server.terminate()
    for server in servers:
        server.wait(timeout=30)
    return {"per_connection": per_connection, "held": held, "best": best, "results": results}


def compare(one, many, node, nodes):
    """The figures the deployments are judged by."""
    print(f"\n== summary ({load_average()})")
    if one and many:
        print(f"{nodes} nodes, every message across two of them: highest rate {many['best']}/s against "
              f"{one['best']}/s for one node alone: {many['best'] / max(one['best'], 1):.2f} times (goal 2.5)")
        print("latency Redis adds to a message across nodes (three nodes less one node, at the same rate):")
        for rate in sorted(r for r in many["results"] if r in one["results"] and many["results"][r][5]
                           and one["results"][r][5]):
            a, b = one["results"][rate], many["results"][rate]
            print(f"  {rate:>7}/s: p50 {b[0]:.3f} - {a[0]:.3f} = {b[0] - a[0]:+.3f} ms, p99 {b[1]:.3f} - {a[1]:.3f} ="
                  f" {b[1] - a[1]:+.3f} ms (cross-node p99 goal: 2 ms at 20000/s)")
    if one and node:
        print(f"one node against the Node ws relay: memory per connection {one['per_connection'][0]:.0f} against "
              f"{node['per_connection'][0]:.0f} bytes ({node['per_connection'][0] / max(one['per_connection'][0], 1):.1f}"
              f" times less); highest rate {one['best']}/s against {node['best']}/s "
              f"({one['best'] / max(node['best'], 1):.1f} times higher)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--connections", type=int, default=19_900, help="connections per server (default 19900)")
    parser.add_argument("--pairs", type=int, default=200, help="relaying pairs among them, in all (default 200)")
    parser.add_argument("--workers", type=int, default=8,
                        help="client processes, rounded up to a multiple of the servers (default 8)")
    parser.add_argument("--sources", type=int, default=8, help="source addresses 127.0.0.2... (default 8)")
    parser.add_argument("--seconds", type=float, default=3, help="length of each rate step (default 3)")
    parser.add_argument("--settle", type=float, default=2, help="wait before reading memory (default 2 s)")
    parser.add_argument("--stall", type=float, default=8,
                        help="seconds of Redis PING probes before the rates, over a refresh period (default 8)")
    parser.add_argument("--rates", type=lambda s: [int(r) for r in s.split(",")],
                        default=[1000, 5000, 10000, 20000, 50000, 75000, 100000, 150000, 200000, 250000, 300000,
                                 400000, 500000, 700000, 1000000])
    parser.add_argument("--threads", type=int, default=4, help="event loops of every nevlor-signal (default 4)")
    parser.add_argument("--nodes", type=int, default=3, help="nodes sharing one number space (default 3)")
    parser.add_argument("--runs", type=int, default=1, help="measure everything this many times (default 1)")
    parser.add_argument("--only", choices=["one", "nodes", "node"],
                        help="measure one deployment only: one node, the nodes on Redis, or the Node relay")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build tree (default build/)")
    args = parser.parse_args()

    binary = os.path.join(args.build, "bin", "nevlor-signal")
    # Every connection opens within seconds here, so the keep-alive pings of all of them would fall into one
    # rate step half a ping timeout later (tens of thousands at once on the clients); in service connections
    # open at spread times. The Node relay sends no pings either.
    quiet = ["--ping-timeout", "3600"]
    node = ["node", os.path.join(ROOT, "bench", "node_relay", "relay.js"), "--listen", "127.0.0.1:0"]
    for run in range(args.runs):
        if args.runs > 1:
            print(f"\n######## run {run + 1} of {args.runs}")
        one = many = reference = None
        if args.only in (None, "one"):
            one = measure(f"nevlor-signal, one node, {args.threads} event loops",
                          [[binary, "--listen", "127.0.0.1:0", "--threads", str(args.threads)] + quiet], args)
        if args.only in (None, "nodes"):
            redis = Redis()
            try:
                command = [binary, "--listen", "127.0.0.1:0", "--threads", str(args.threads), "--redis", redis.url()] + quiet
                many = measure(f"nevlor-signal, {args.nodes} nodes on one redis-server, {args.threads} event loops "
                               f"each, every message across nodes", [command] * args.nodes, args, redis)
            finally:
                redis.stop()
        if args.only in (None, "node"):
            reference = measure("Node ws relay", [node], args)
        compare(one, many, reference, args.nodes)


if __name__ == "__main__":
    main()
