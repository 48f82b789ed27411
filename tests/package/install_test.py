#!/usr/bin/env python3
"""Installs both Debian packages into a fresh Debian 12 root and runs what they installed.

    install_test.py DEBS_DIR VERSION WORK_DIR

The root is made by mmdebstrap (variant apt: the essential packages and apt, nothing else) and kept as a
tarball in the cache folder ($NEVLOR_CACHE, default ~/.cache/nevlor), one per day; the .deb files that apt
downloads are kept there too. Each run unpacks a new root, lets apt resolve and install the packages'
dependencies from Debian's registry, then:
  - starts nevlor-signal with the command line of the packaged unit and the packaged configuration (on a
    free port) and has a WebSocket client greet it;
  - refuses broken configurations: the line is named, the exit status is 2, nothing listens;
  - serves wss with a key that only the group ssl-cert may read, and shows a renewed certificate after the
    unit's ExecReload;
  - starts /usr/bin/nevlor on a private X server, waits for its window and for the host's "installed";
  - purges both packages and finds none of their files left.
Commands run inside the root through chroot, each in a mount namespace of its own (unshare), so the
mounts they need (/proc, /dev, the X socket, the download cache) vanish with them.
"""

import base64
import datetime
import glob
import json
import os
import pathlib
import re
import secrets
import shlex
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

DEADLINE = 120.0  # generous: a wait ends as soon as its condition holds

debs_dir, version, work_dir = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
cache = pathlib.Path(os.environ.get("NEVLOR_CACHE") or pathlib.Path.home() / ".cache" / "nevlor")
artifacts = pathlib.Path(os.environ.get("NEVLOR_TEST_ARTIFACTS") or pathlib.Path(tempfile.gettempdir()) / "nevlor-test-artifacts")
debs = [debs_dir / f"nevlor_{version}_amd64.deb", debs_dir / f"nevlor-signal_{version}_amd64.deb"]
unit_path = "lib/systemd/system/nevlor-signal.service"
conf_path = "etc/nevlor-signal/nevlor-signal.conf"


def step(text):
    print(f"== {text}", flush=True)


def fail(text):
    print(f"FAILED: {text}", flush=True)
    sys.exit(1)


def wait_for(what, condition, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail(f"no {what} within {deadline:.0f} s")


def base_root():
    """The day's base root as a tarball, made once and shared by later runs."""
    cache.mkdir(parents=True, exist_ok=True)
    today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d")
    tarball = cache / f"bookworm-apt-{today}.tar"
    if tarball.exists():
        return tarball
    step(f"making the base root {tarball} with mmdebstrap")
    partial = tarball.with_suffix(f".{os.getpid()}.partial")
    # The host's own Debian sources, so the root comes from the mirror this machine is set up with.
    sources = "/etc/apt/sources.list.d/debian.sources"
    mirror = [sources] if os.path.exists(sources) else []
    subprocess.run(["mmdebstrap", "--quiet", "--variant=apt", "--format=tar", "bookworm", str(partial), *mirror],
                   check=True)
    os.replace(partial, tarball)
    for old in glob.glob(str(cache / "bookworm-apt-*.tar")):
        if old != str(tarball):
            os.remove(old)
    return tarball


class Root:
    def __init__(self, path, display_socket_dir):
        self.path = path
        self.archives = cache / "apt-archives"
        self.x11 = display_socket_dir

    def command(self, args, user=None, groups=None):
        mounts = [
            'mount -t proc proc "$R/proc"',
            'mount --rbind /dev "$R/dev"',
            'mount --bind "$ARCHIVES" "$R/var/cache/apt/archives"',
            'mkdir -p "$R/tmp/.X11-unix" && mount --bind "$X11" "$R/tmp/.X11-unix"',
        ]
        chroot = ["chroot"] + ([f"--userspec={user}"] if user else []) + ([f"--groups={groups}"] if groups else []) + ['"$R"']
        script = " && ".join(mounts) + ' && exec ' + " ".join(chroot) + ' "$@"'
        return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh", *args]

    def env(self, extra=None):
        env = {"R": str(self.path), "ARCHIVES": str(self.archives), "X11": self.x11,
               "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
        env.update(extra or {})
        return env

    def run(self, args, user=None, env=None, check=True, **kwargs):
        result = subprocess.run(self.command(args, user), env=self.env(env), text=True, capture_output=True, **kwargs)
        if check and result.returncode != 0:
            fail(f"{' '.join(args)} exited with {result.returncode}:\n{result.stdout}\n{result.stderr}")
        return result

    def start(self, args, user=None, env=None, groups=None):
        return subprocess.Popen(self.command(args, user, groups), env=self.env(env), text=True,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def file(self, relative):
        return self.path / relative


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# What was read from a child's pipe past the last line returned, by stream.
unread = {}


def read_line_matching(stream, pattern, deadline=DEADLINE):
    """Reads lines from a child's pipe until one matches; returns the match and the lines read. It reads the
    descriptor itself: a buffered readline takes in every line already in the pipe at once, and select() does
    not wake for those, so a line written before the wait began would be found only at the deadline."""
    import selectors
    seen = []
    end = time.monotonic() + deadline
    with selectors.DefaultSelector() as selector:
        selector.register(stream.fileno(), selectors.EVENT_READ)
        while True:
            while b"\n" in unread.get(stream, b""):
                line, unread[stream] = unread[stream].split(b"\n", 1)
                seen.append(line.decode(errors="replace") + "\n")
                match = re.search(pattern, seen[-1])
                if match:
                    return match, seen
            left = end - time.monotonic()
            if left <= 0:
                return None, seen
            if not selector.select(timeout=min(left, 0.5)):
                continue
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                return None, seen
            unread[stream] = unread.get(stream, b"") + chunk


def websocket_greeting(port, tls=None):
    """Opens a WebSocket to the server (over TLS with the context `tls`), sends a hello with a key and returns
    the server's first text message and, with TLS, the certificate the server showed."""
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as plain:
        connection = tls.wrap_socket(plain) if tls else plain
        certificate = connection.getpeercert(binary_form=True) if tls else None
        key = base64.b64encode(secrets.token_bytes(16)).decode()
        connection.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = connection.recv(4096)
            if not chunk:
                fail(f"the server closed the WebSocket handshake: {response!r}")
            response += chunk
        head, rest = response.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            fail(f"the server refused the WebSocket handshake: {head!r}")
        hello = json.dumps({"type": "hello", "id": "123456789",
                            "key": base64.b64encode(secrets.token_bytes(32)).decode()}).encode()
        mask = secrets.token_bytes(4)
        frame = bytes([0x81, 0x80 | len(hello)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(hello))
        connection.sendall(frame)
        data = rest
        while True:
            if len(data) >= 2:
                length = data[1] & 0x7F
                offset = 2
                if length == 126:
                    length, offset = int.from_bytes(data[2:4], "big"), 4
                if len(data) >= offset + length:
                    if data[0] & 0x0F != 1:
                        fail(f"expected a text frame, got opcode {data[0] & 0x0F}")
                    return json.loads(data[offset:offset + length]), certificate
            chunk = connection.recv(4096)
            if not chunk:
                fail("the server closed the connection before answering the hello")
            data += chunk


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key, in PEM; returns both paths and the DER form."""
    cert, key = folder / f"{name}.pem", folder / f"{name}.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-subj", "/CN=127.0.0.1", "-days", "2", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    return cert, key, ssl.PEM_cert_to_DER_cert(cert.read_text())


def start_display():
    """Xvfb on a free display number, with openbox managing it."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1366x768x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        fail("Xvfb did not start")
    display = f":{number}"
    openbox = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("window manager", lambda: "window id" in subprocess.run(
        ["xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout)
    return display, [openbox, xvfb]


def main():
    for deb in debs:
        if not deb.exists():
            fail(f"{deb} is missing (tools/package builds it)")
    tarball = base_root()
    (cache / "apt-archives" / "partial").mkdir(parents=True, exist_ok=True)

    display, display_processes = start_display()
    root_path = work_dir / "root"
    if root_path.exists():
        shutil.rmtree(root_path)
    root_path.mkdir(parents=True)
    root = Root(root_path, "/tmp/.X11-unix")
    children = []
    try:
        step(f"unpacking {tarball.name}")
        subprocess.run(["tar", "-xf", str(tarball), "-C", str(root_path)], check=True)
        (root_path / "tmp" / "debs").mkdir(parents=True)
        for deb in debs:
            shutil.copy(deb, root_path / "tmp" / "debs")

        step("apt installs both packages and their dependencies")
        root.run(["apt-get", "-q", "update"])
        started = time.monotonic()
        installed = root.run(["apt-get", "-q", "-y", "--no-install-recommends", "install",
                              *[f"/tmp/debs/{deb.name}" for deb in debs]])
        count = len(re.findall(r"^Setting up ", installed.stdout, re.M))
        print(f"   {count} packages set up in {time.monotonic() - started:.0f} s", flush=True)

        unit = root.file(unit_path).read_text()
        for name in ("nevlor", "nevlor-signal"):
            status = root.run(["dpkg-query", "-W", "-f=${Status} ${Version}", name]).stdout
            if status != f"install ok installed {version}":
                fail(f"{name}: {status}")
        if not (root_path / "etc/systemd/system/multi-user.target.wants/nevlor-signal.service").is_symlink():
            fail("the service was not enabled at install")
        step("systemd-analyze verify on the installed unit")
        verify = subprocess.run(["systemd-analyze", "verify", "--man=no", f"--root={root_path}",
                                 str(root_path / unit_path)], capture_output=True, text=True)
        if verify.returncode != 0:
            fail(f"systemd-analyze verify: {verify.stdout}{verify.stderr}")

        # What systemd does before ExecStart: a user of the service's own, its state directory.
        exec_start = shlex.split(re.search(r"^ExecStart=(.*)$", unit, re.M).group(1))
        if exec_start[:1] != ["/usr/bin/nevlor-signal"] or f"/{conf_path}" not in exec_start:
            fail(f"unexpected ExecStart {exec_start}")
        service_user = "61234:61234"
        state = root_path / "var/lib/nevlor-signal"
        state.mkdir(parents=True, exist_ok=True)
        os.chown(state, 61234, 61234)
        state.chmod(0o700)

        step("bad configurations are refused before the server listens")
        conf = root.file(conf_path)
        packaged_conf = conf.read_text()
        lines = packaged_conf.count("\n")
        cases = [
            ("max-conections = 10", "unknown option \"max-conections\""),
            ("ping-timeout = soon", "ping-timeout"),
            ("tls-cert = /etc/ssl/certs/missing.pem\ntls-key = /etc/ssl/private/missing.key", "missing"),
        ]
        for added, reason in cases:
            conf.write_text(packaged_conf + added + "\n")
            result = root.run(exec_start + ["--listen", "127.0.0.1:0"], user=service_user, check=False, timeout=DEADLINE)
            where = f"/{conf_path}:{lines + 1}:"
            if result.returncode != 2 or where not in result.stderr or reason not in result.stderr \
                    or "listening on" in result.stdout:
                fail(f"{added!r}: status {result.returncode}, stdout {result.stdout!r}, stderr {result.stderr!r}")
            print(f"   {added.splitlines()[0]!r}: {result.stderr.strip().splitlines()[0]}", flush=True)
        conf.write_text(packaged_conf)

        step("nevlor-signal from the unit's command line answers a WebSocket greeting")
        server = root.start(exec_start + ["--listen", "127.0.0.1:0"], user=service_user)
        children.append(server)
        match, _ = read_line_matching(server.stdout, r"listening on 127\.0\.0\.1:(\d+)")
        if not match:
            stop(server)
            fail(f"the server did not listen: {server.stderr.read()}")
        port = int(match.group(1))
        answer, _ = websocket_greeting(port)
        if answer.get("type") != "challenge" or not answer.get("nonce"):
            fail(f"unexpected answer to the hello: {answer}")
        print(f"   port {port}: {answer['type']}", flush=True)

        step("with TLS: the key readable by group ssl-cert only, then a renewed certificate by the unit's reload")
        ssl_cert_gid = next(int(l.split(":")[2]) for l in root.file("etc/group").read_text().splitlines()
                            if l.startswith("ssl-cert:"))
        made = pathlib.Path(tempfile.mkdtemp(dir=work_dir))
        first, renewed = make_certificate(made, "first"), make_certificate(made, "renewed")
        cert_in_root, key_in_root = "etc/ssl/certs/nevlor-test.pem", "etc/ssl/private/nevlor-test.key"

        def place(certificate):
            shutil.copy(certificate[0], root.file(cert_in_root))
            shutil.copy(certificate[1], root.file(key_in_root))
            os.chown(root.file(key_in_root), 0, ssl_cert_gid)
            root.file(key_in_root).chmod(0o640)

        place(first)
        conf.write_text(packaged_conf + f"tls-cert = /{cert_in_root}\ntls-key = /{key_in_root}\n")
        tls_server = root.start(exec_start + ["--listen", "127.0.0.1:0"], user=service_user,
                                groups=str(ssl_cert_gid))
        children.append(tls_server)
        match, _ = read_line_matching(tls_server.stdout, r"listening on 127\.0\.0\.1:(\d+)")
        if not match:
            stop(tls_server)
            fail(f"the TLS server did not listen: {tls_server.stderr.read()}")
        tls_port = int(match.group(1))
        client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        client.check_hostname = False
        client.verify_mode = ssl.CERT_NONE
        answer, shown = websocket_greeting(tls_port, client)
        if answer.get("type") != "challenge" or shown != first[2]:
            fail(f"wss greeting: {answer}, the first certificate shown: {shown == first[2]}")
        place(renewed)
        reload_line = shlex.split(re.search(r"^ExecReload=(.*)$", unit, re.M).group(1))
        root.run([a.replace("$MAINPID", str(tls_server.pid)) for a in reload_line])
        match, seen = read_line_matching(tls_server.stderr, r"reloaded the TLS certificate")
        if not match:
            fail("no reload after ExecReload:\n" + "".join(seen))
        answer, shown = websocket_greeting(tls_port, client)
        if answer.get("type") != "challenge" or shown != renewed[2]:
            fail(f"after the reload: {answer}, the renewed certificate shown: {shown == renewed[2]}")
        print(f"   port {tls_port}: wss greeting, {' '.join(reload_line)} -> the renewed certificate", flush=True)
        stop(tls_server)
        conf.write_text(packaged_conf)
        root.file(cert_in_root).unlink()
        root.file(key_in_root).unlink()
        shutil.rmtree(made)

        step("nevlor starts from /usr/bin on an X server and reports installed")
        home = root_path / "tmp/home"
        home.mkdir()
        os.chown(home, 61235, 61235)
        app = root.start(["/usr/bin/nevlor"], user="61235:61235",
                         env={"DISPLAY": display, "HOME": "/tmp/home", "NEVLOR_SIGNAL": f"ws://127.0.0.1:{port}",
                              "NEVLOR_STUN": "stun:127.0.0.1:9", "QT_LOGGING_RULES": "nevlor.host.info=true"})
        children.append(app)
        match, seen = read_line_matching(app.stderr, r"status: installed=(\w+)")
        if not match:
            stop(app)
            fail("the host never answered a status call:\n" + "".join(seen) + app.stderr.read())
        if match.group(1) != "true":
            fail(f"the host reports {match.group(0)} from /usr/bin/nevlor")
        window = wait_for("visible Nevlor window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Nevlor$"], env=dict(os.environ, DISPLAY=display),
            capture_output=True, text=True).stdout.split())
        geometry = subprocess.run(["xwininfo", "-display", display, "-id", window[0]], capture_output=True, text=True)
        print("   " + " ".join(l.strip() for l in geometry.stdout.splitlines() if "Width" in l or "Height" in l))
        artifacts.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", display, "-window", "root", str(artifacts / "package-installed-app.png")],
                       check=False)
        if app.poll() is not None:
            fail(f"nevlor exited with {app.returncode}")
        stop(app)
        stop(server)

        step("purge removes every file of both packages")
        files = root.run(["dpkg-query", "-L", "nevlor", "nevlor-signal"]).stdout.split("\n")
        files = [f for f in files if f and not (root_path / f.lstrip("/")).is_dir()]
        # Runtime data of the service: the purge removes it too.
        (state / "bindings.db").write_text("")
        root.run(["apt-get", "-q", "-y", "purge", "nevlor", "nevlor-signal"])
        left = [f for f in files if os.path.lexists(root_path / f.lstrip("/"))]
        for extra in ["etc/nevlor-signal", "usr/lib/nevlor", "var/lib/nevlor-signal",
                      "etc/systemd/system/multi-user.target.wants/nevlor-signal.service"]:
            if os.path.lexists(root_path / extra):
                left.append("/" + extra)
        if left:
            fail("left after purge: " + ", ".join(left))
        print(f"   {len(files)} files removed", flush=True)
    finally:
        for child in children:
            stop(child)
        for process in display_processes:
            stop(process)
        # Nothing may be mounted below the root before it is removed (the namespaces are gone with their
        # processes; this is a last check).
        mounted = [l.split()[4] for l in open("/proc/self/mountinfo") if l.split()[4].startswith(str(root_path))]
        if mounted:
            print(f"still mounted, root kept: {mounted}", flush=True)
        else:
            shutil.rmtree(root_path, ignore_errors=True)
    print("package install: all checks passed", flush=True)


main()
