#!/usr/bin/env python3
"""Several tolva-server hosts behind a proxy on one PostgreSQL, as an operator
would run them, with the consistency checks that such a site must pass.

Everything lives in network namespaces made for this run: a bridge in one of
them, and PostgreSQL, three servers, nginx and the clients each in their own,
on private addresses that exist only inside them. The servers share one
upload folder, one users file and one registry file, as hosts on a network
share would. Everything is torn down at the end, on failure too.

  multihost.py [--short] [--server BIN] [--keep]

--short: 10 s of posting, one host killed and restarted, one PostgreSQL
restart, every consistency check, short reads. Without it: 30 s of posting
and 10 s reads through the proxy and against one host alone.
"""

import argparse
import atexit
import concurrent.futures
import hashlib
import http.client
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NET = "10.231.77"
ADDR = {"pg": NET + ".10", "h1": NET + ".11", "h2": NET + ".12", "h3": NET + ".13",
        "proxy": NET + ".20", "client": NET + ".30"}
HOSTS = ["h1", "h2", "h3"]
PORT = 8080
MEMBERS = [f"m{i:02d}" for i in range(1, 25)]
VISITORS = [f"v{i:02d}" for i in range(1, 31)]
MODERATOR = "mod"
PASSWORD = "multihost-" + uuid.uuid4().hex[:12]

failures = []


def log(*parts):
    print("[multihost]", *parts, flush=True)


def check(condition, what):
    if condition:
        log("ok:", what)
    else:
        log("FAILED:", what)
        failures.append(what)


def run(cmd, **kw):
    kw.setdefault("check", True)
    return subprocess.run(cmd, **kw)


class Site:
    def __init__(self, args):
        self.args = args
        self.tag = f"tvm{os.getpid() % 100000}"
        self.dir = tempfile.mkdtemp(prefix="tolva-multihost.")
        os.chmod(self.dir, 0o755)
        self.namespaces = []
        self.procs = {}
        self.pg_bin = None
        self.pg_dir = os.path.join(self.dir, "pg")
        self.server = args.server
        self.torn_down = False

    # ----- namespaces -------------------------------------------------
    def ns(self, name):
        return f"{self.tag}-{name}"

    def in_ns(self, name, cmd):
        return ["ip", "netns", "exec", self.ns(name)] + cmd

    def make_network(self):
        bridge_ns = self.ns("br")
        run(["ip", "netns", "add", bridge_ns])
        self.namespaces.append(bridge_ns)
        run(["ip", "-n", bridge_ns, "link", "add", "br0", "type", "bridge"])
        run(["ip", "-n", bridge_ns, "link", "set", "br0", "up"])
        run(["ip", "-n", bridge_ns, "link", "set", "lo", "up"])
        for name, address in ADDR.items():
            host_ns = self.ns(name)
            run(["ip", "netns", "add", host_ns])
            self.namespaces.append(host_ns)
            outer = f"b{self.tag[-5:]}{name[:3]}"[:15]
            run(["ip", "link", "add", "tmp-" + outer[:10], "type", "veth", "peer", "name", outer])
            run(["ip", "link", "set", "tmp-" + outer[:10], "netns", host_ns])
            run(["ip", "link", "set", outer, "netns", bridge_ns])
            run(["ip", "-n", host_ns, "link", "set", "tmp-" + outer[:10], "name", "eth0"])
            run(["ip", "-n", host_ns, "addr", "add", address + "/24", "dev", "eth0"])
            run(["ip", "-n", host_ns, "link", "set", "eth0", "up"])
            run(["ip", "-n", host_ns, "link", "set", "lo", "up"])
            run(["ip", "-n", bridge_ns, "link", "set", outer, "master", "br0"])
            run(["ip", "-n", bridge_ns, "link", "set", outer, "up"])

    # ----- PostgreSQL -------------------------------------------------
    def find_pg(self):
        candidates = sorted(
            (d for d in (os.path.join("/usr/lib/postgresql", v, "bin") for v in
                         (os.listdir("/usr/lib/postgresql") if os.path.isdir("/usr/lib/postgresql") else []))
             if os.path.exists(os.path.join(d, "initdb"))),
            key=lambda d: [int(x) if x.isdigit() else 0 for x in d.split("/")[-2].split(".")])
        if not candidates:
            raise SystemExit("no PostgreSQL server found (install postgresql)")
        self.pg_bin = candidates[-1]

    def as_pg(self, cmd):
        return ["runuser", "-u", "tolvatest", "--"] + cmd

    def start_pg(self):
        self.find_pg()
        if run(["id", "-u", "tolvatest"], capture_output=True, check=False).returncode != 0:
            run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "tolvatest"])
        os.makedirs(self.pg_dir)
        shutil.chown(self.pg_dir, "tolvatest")
        os.chmod(self.pg_dir, 0o700)
        run(self.as_pg([self.pg_bin + "/initdb", "-D", self.pg_dir + "/data", "-U", "tolva", "--auth=trust",
                        "-E", "UTF8", "--locale=C.UTF-8"]), capture_output=True)
        with open(self.pg_dir + "/data/pg_hba.conf", "a") as hba:
            hba.write(f"host all all {NET}.0/24 trust\n")
        self.pg_ctl("start")
        run(self.as_pg([self.pg_bin + "/createdb", "-h", self.pg_dir, "-U", "tolva", "forum"]))

    def pg_ctl(self, action):
        opts = (f"-c listen_addresses={ADDR['pg']} -p 5432 -c unix_socket_directories='{self.pg_dir}' "
                "-c max_connections=400")
        cmd = [self.pg_bin + "/pg_ctl", "-D", self.pg_dir + "/data", "-l", self.pg_dir + "/server.log",
               "-w", "-t", "60", "-m", "fast"]
        if action != "stop":
            cmd += ["-o", opts]
        run(self.in_ns("pg", self.as_pg(cmd + [action])), capture_output=True)

    def sql(self, query):
        out = run(["psql", "-h", self.pg_dir, "-U", "tolva", "-d", "forum", "-At", "-F", "|", "-c", query],
                  capture_output=True, text=True)
        return [line.split("|") for line in out.stdout.splitlines() if line]

    # ----- mail sink --------------------------------------------------
    def start_smtp(self):
        log_path = os.path.join(self.dir, "smtp.log")
        self.procs["smtp"] = subprocess.Popen(
            self.in_ns("pg", ["/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", ADDR["pg"] + ":2525",
                              "-c", "aiosmtpd.handlers.Sink"]),
            stdout=open(log_path, "w"), stderr=subprocess.STDOUT)

    # ----- servers ----------------------------------------------------
    def write_configs(self):
        self.shared = os.path.join(self.dir, "shared")
        self.upload = os.path.join(self.shared, "upload")
        os.makedirs(self.upload)
        self.users = os.path.join(self.shared, "users")
        self.registry = os.path.join(self.shared, "registry.reg")
        with open(self.registry, "w") as reg:
            reg.write("Windows Registry Editor Version 5.00\n")
        site = os.path.join(ROOT, "site")
        components = os.path.join(os.path.dirname(os.path.dirname(self.server)), "components")
        for host in HOSTS:
            conf = os.path.join(self.dir, host + ".conf")
            with open(conf, "w") as f:
                f.write(f"""listen = {ADDR[host]}:{PORT}
public_name = {ADDR['proxy']}
public_port = 80
public_https = off
web_root = {site}/web
components = {components}
registry = {self.registry}
alias = /TolvaForum/images => {site}/images
alias = /TolvaForum/upload => {self.upload}
upload_alias = /TolvaForum/upload
trusted_proxies = {ADDR['proxy']}
users_file = {self.users}
protect = /admin /moderate /signin
ConnectString = postgresql://tolva@{ADDR['pg']}:5432/forum
schema_sqlite = {site}/schema/sqlite.sql
schema_postgresql = {site}/schema/postgresql.sql
schema_demo = {site}/schema/demo.sql
UploadPath = /TolvaForum/upload
ImagesPath = /TolvaForum/images
MaxMsgDisp = 20
ModeratePath = /moderate
MailServerAddress = {ADDR['pg']}:2525
MailServerTimeOut = 5
MemberMask = 0
Moderators = {MODERATOR}
ModeratorMask = 268435456
EnableAttachment = true
MaxFileSize = 1048576
""")
        self.conf = {h: os.path.join(self.dir, h + ".conf") for h in HOSTS}

    def init_site(self):
        run(self.in_ns("h1", [self.server, "initdb", "--config", self.conf["h1"]]), capture_output=True)
        for name in MEMBERS + VISITORS + [MODERATOR]:
            run([self.server, "passwd", "--config", self.conf["h1"], name], input=PASSWORD + "\n",
                text=True, capture_output=True)
        # A moderated forum beside the demo one, for moderation across hosts.
        self.sql("INSERT INTO FORUM (ID_FORUM, TITLE, ID_FORUM_STATUS, DEFAULT_ROOM, MODERATOR, ID_TEMPLATE, "
                 "DATE_CREATION) VALUES (2, 'Moderated', 2, 3, 'mod@example.invalid', 1, '2024-03-01')")
        self.sql("INSERT INTO ROOM (ID_ROOM, TITLE, ID_TYPE_ROOM, DATE_UPDATE) VALUES (3, 'Waiting room', 1, "
                 "'2024-03-01')")
        self.sql("INSERT INTO FORUM_ROOM (ID_FORUM, ID_ROOM) VALUES (2, 3)")
        os.makedirs(os.path.join(self.upload, "Forum2", "Room3"), exist_ok=True)
        # The servers may run as another user than the one that made the tree.
        run(["chmod", "-R", "a+rwX", self.shared])

    def start_host(self, host):
        log_path = os.path.join(self.dir, host + ".log")
        self.procs[host] = subprocess.Popen(self.in_ns(host, [self.server, "--config", self.conf[host]]),
                                            stdout=open(log_path, "a"), stderr=subprocess.STDOUT)
        self.wait_http(ADDR[host], PORT, "/healthz", accept=(200, 404))

    def kill_host(self, host):
        proc = self.procs.pop(host)
        proc.send_signal(signal.SIGKILL)
        proc.wait()

    def start_proxy(self):
        conf = os.path.join(self.dir, "nginx.conf")
        upstreams = "\n".join(f"    server {ADDR[h]}:{PORT} max_fails=1 fail_timeout=2s;" for h in HOSTS)
        with open(conf, "w") as f:
            f.write(f"""worker_processes 4;
pid {self.dir}/nginx.pid;
error_log {self.dir}/nginx-error.log warn;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  client_body_temp_path {self.dir}/nginx-body;
  proxy_temp_path {self.dir}/nginx-proxy;
  fastcgi_temp_path {self.dir}/nginx-fcgi;
  uwsgi_temp_path {self.dir}/nginx-uwsgi;
  scgi_temp_path {self.dir}/nginx-scgi;
  client_max_body_size 20m;
  upstream tolva {{
{upstreams}
    keepalive 64;
  }}
  server {{
    listen {ADDR['proxy']}:80;
    location / {{
      proxy_pass http://tolva;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host $host;
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_set_header X-Forwarded-Proto $scheme;
      proxy_next_upstream error timeout http_502;
      proxy_next_upstream_tries 3;
    }}
  }}
}}
""")
        run(self.in_ns("proxy", ["nginx", "-c", conf, "-g", "user root;"]), capture_output=True)
        self.wait_http(ADDR["proxy"], 80, "/", accept=(200,))

    def wait_http(self, host, port, path, accept, limit=30.0):
        deadline = time.time() + limit
        while time.time() < deadline:
            try:
                status, _ = self.client_request(host, port, "GET", path)
                if status in accept:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise SystemExit(f"http://{host}:{port}{path} did not answer in {limit} s")

    # The clients run inside the client namespace: this process enters it
    # once (setns) so that every socket below is made there.
    def enter_client_ns(self):
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(f"/run/netns/{self.ns('client')}", os.O_RDONLY)
        try:
            if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
                raise OSError(ctypes.get_errno(), "setns into the client namespace")
        finally:
            os.close(fd)

    @staticmethod
    def client_request(host, port, method, path, body=None, headers=None, timeout=20):
        conn = http.client.HTTPConnection(host, port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    # ----- tear-down --------------------------------------------------
    def teardown(self):
        if self.torn_down:
            return
        self.torn_down = True
        log("tearing down")
        for name, proc in list(self.procs.items()):
            try:
                proc.send_signal(signal.SIGKILL)
                proc.wait(timeout=10)
            except Exception:
                pass
        if os.path.exists(os.path.join(self.dir, "nginx.pid")):
            subprocess.run(self.in_ns("proxy", ["nginx", "-c", os.path.join(self.dir, "nginx.conf"), "-s",
                                                "stop"]), capture_output=True)
        if self.pg_bin and os.path.exists(self.pg_dir + "/data/postmaster.pid"):
            subprocess.run(self.in_ns("pg", self.as_pg([self.pg_bin + "/pg_ctl", "-D", self.pg_dir + "/data",
                                                        "-m", "immediate", "-w", "stop"])), capture_output=True)
        # Whatever still runs in a namespace of ours goes with it.
        for ns in self.namespaces:
            pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
            for pid in pids:
                if int(pid) == os.getpid():
                    continue  # the clients: this process itself
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        for ns in reversed(self.namespaces):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        log("torn down")
        if self.args.keep:
            log("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def basic(user):
    import base64
    return "Basic " + base64.b64encode(f"{user}:{PASSWORD}".encode()).decode()


def multipart(fields, file_field=None):
    boundary = "----tolva" + uuid.uuid4().hex
    parts = []
    for name, value in fields.items():
        parts.append(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n{value}\r\n".encode())
    if file_field:
        name, filename, data = file_field
        parts.append(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{filename}\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n".encode() + data + b"\r\n")
    parts.append(f"--{boundary}--\r\n".encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary


def post_message(host, port, user, forum, room, subject, filename=None, data=None):
    fields = {"SUBJECT": subject, "BODY": "Body of " + subject, "NOTIFY": "", "ID_MSG_ROOT": "-1",
              "TRAITEMENT": "YES", "ACCESSMASK": "0", "POPUP": "", "ID_MSG_PARENT": "",
              "ID_FORUM": str(forum), "ID_ROOM": str(room), "ID_AUTHOR": "0"}
    body, ctype = multipart(fields, ("FILENAME", filename, data) if filename else None)
    path = f"/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT=YES&ID_FORUM={forum}&ID_ROOM={room}"
    status, answer = Site.client_request(host, port, "POST", path, body,
                                         {"Content-Type": ctype, "Authorization": basic(user)})
    found = re.search(rb"onload=\"Init\((\d+)\)", answer)
    return status, (int(found.group(1)) if found and status == 200 else None), answer


def cpu_seconds(pids):
    """CPU time (user and system) of the given processes so far."""
    tick = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / tick


def processes_of(user):
    out = subprocess.run(["ps", "-u", user, "-o", "pid="], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def wrk(site, url, seconds, connections):
    out = subprocess.run(site.in_ns("client", ["wrk", "-t4", f"-c{connections}", f"-d{seconds}s", url]),
                         capture_output=True, text=True).stdout
    rate = re.search(r"Requests/sec:\s+([\d.]+)", out)
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return (float(rate.group(1)) if rate else 0.0), (int(bad.group(1)) if bad else 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--server", default=os.environ.get("TOLVA_SERVER",
                                                           os.path.join(ROOT, "build", "server", "tolva-server")))
    args = parser.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("the multi-host run needs root (network namespaces)")
    args.server = os.path.abspath(args.server)
    post_seconds = 10 if args.short else 30
    read_seconds = 3 if args.short else 10

    site = Site(args)
    atexit.register(site.teardown)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda *_: sys.exit(130))
    try:
        log("network namespaces", site.tag)
        site.make_network()
        # This process and its threads act as the clients from here on.
        site.enter_client_ns()
        site.start_pg()
        site.start_smtp()
        site.write_configs()
        site.init_site()
        for host in HOSTS:
            site.start_host(host)
        site.start_proxy()
        proxy = ADDR["proxy"]

        # Health address and the database that goes away.
        status, _ = Site.client_request(proxy, 80, "GET", "/healthz")
        check(status == 200, "/healthz through the proxy answers 200 while the database is up")

        # Reads: through the proxy against one host alone.
        rates = {}
        for label, path in (("frameset", "/forum?ID_FORUM=1"),
                            ("list frame", "/forum?QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1&INIT=1")):
            # Where one page's time goes: CPU of the database's processes and
            # of the servers, per request, over the run through the proxy.
            servers = [site.procs[h].pid for h in HOSTS]
            db_before, srv_before = cpu_seconds(processes_of("tolvatest")), cpu_seconds(servers)
            via_proxy, bad_proxy = wrk(site, f"http://{proxy}:80{path}", read_seconds, 64)
            db_after, srv_after = cpu_seconds(processes_of("tolvatest")), cpu_seconds(servers)
            served = max(via_proxy * read_seconds, 1.0)
            log(f"reads {label}: per page {1000 * (db_after - db_before) / served:.2f} ms of database CPU, "
                f"{1000 * (srv_after - srv_before) / served:.2f} ms of server CPU")
            alone, bad_alone = wrk(site, f"http://{ADDR['h1']}:{PORT}{path}", read_seconds, 48)
            rates[label] = (via_proxy, alone)
            check(bad_proxy == 0, f"{label}: no error answer through the proxy ({bad_proxy})")
            check(bad_alone == 0, f"{label}: no error answer from one host ({bad_alone})")
        for label, (via_proxy, alone) in rates.items():
            ratio = via_proxy / alone if alone else 0.0
            log(f"reads {label}: three hosts via proxy {via_proxy:.0f} req/s, one host {alone:.0f} req/s, "
                f"ratio {ratio:.2f}")

        # 300 simultaneous first visits: ten at once for each of thirty names.
        def visit(name):
            return Site.client_request(proxy, 80, "GET", "/forum?ID_FORUM=1",
                                       headers={"Authorization": basic(name)})[0]
        with concurrent.futures.ThreadPoolExecutor(max_workers=100) as pool:
            statuses = list(pool.map(visit, [n for n in VISITORS for _ in range(10)]))
        check(statuses.count(200) == 300, f"300 first visits answered 200 ({statuses.count(200)})")
        rows = site.sql("SELECT USERNAME, COUNT(*) FROM USERS WHERE USERNAME LIKE 'v%' GROUP BY USERNAME")
        check(len(rows) == 30 and all(r[1] == "1" for r in rows), "one USERS row per name after 300 first visits")

        # 24 simultaneous posts of one file name across the hosts: one file.
        same = b"the same name from every host\n"
        def same_name(i):
            host = HOSTS[i % 3]
            return post_message(ADDR[host], PORT, MEMBERS[i], 1, 1, f"same-name {i}", "shared-name.txt", same)
        with concurrent.futures.ThreadPoolExecutor(max_workers=24) as pool:
            results = list(pool.map(same_name, range(24)))
        stored = [r for r in results if r[1] is not None]
        links = site.sql("SELECT COUNT(*) FROM LINK WHERE FILENAME = 'shared-name.txt'")
        check(len(stored) == 1, f"one of 24 simultaneous posts of one file name is stored ({len(stored)})")
        check(links == [["1"]], "one LINK row for that name")
        check(os.path.exists(os.path.join(site.upload, "Forum1", "Room1", "shared-name.txt")),
              "its file is in the shared upload folder")

        # Moderation posted on one host and approved on another.
        status, mid, _ = post_message(ADDR["h1"], PORT, MEMBERS[0], 2, 3, "waits for the moderator")
        check(mid is not None, "a post in the moderated forum is stored on host 1")
        if mid is not None:
            form = f"TYPE=MSG&ID={mid}&DECISION=APPROVE"
            status, answer = Site.client_request(ADDR["h2"], PORT, "POST", "/moderate", form,
                                                 {"Content-Type": "application/x-www-form-urlencoded",
                                                  "Authorization": basic(MODERATOR)})
            approved = site.sql(f"SELECT APPROVED FROM MESSAGE WHERE ID_MESSAGE = {mid}")
            check(status == 200 and approved and approved[0][0] not in ("", "0"),
                  "approved on host 2 (the row is marked approved)")

        # Posting with attachments from 24 members through the proxy, while
        # one host is killed and restarted and PostgreSQL restarts.
        acknowledged = {}
        unanswered = []
        lock = threading.Lock()
        run_tag = uuid.uuid4().hex[:8]

        # Each of the 24 members posts with an attachment, one post after the
        # other, until the phase's time is up; returns the acknowledged count.
        def post_phase(phase, seconds, host, port, disturb=None):
            stop_at = time.time() + seconds
            counted = [0]

            def member_loop(index):
                user = MEMBERS[index]
                n = 0
                while time.time() < stop_at and n < 100000:
                    n += 1
                    subject = f"mh-{run_tag}-{phase}-{user}-{n}"
                    data = (subject + "\n").encode() * random.randint(1, 200)
                    filename = subject + ".txt"
                    try:
                        status, mid, _ = post_message(host, port, user, 1, 1, subject, filename, data)
                    except OSError:
                        status, mid = None, None
                    with lock:
                        if mid is not None:
                            acknowledged[subject] = (mid, filename, hashlib.sha256(data).hexdigest())
                            counted[0] += 1
                        else:
                            unanswered.append((subject, status))
                    if mid is None:
                        time.sleep(0.05)

            disturber = threading.Thread(target=disturb) if disturb else None
            if disturber:
                disturber.start()
            with concurrent.futures.ThreadPoolExecutor(max_workers=24) as pool:
                list(pool.map(member_loop, range(24)))
            if disturber:
                disturber.join()
            return counted[0]

        # Posting rate of one host alone and of three behind the proxy.
        rate_seconds = 3 if args.short else 10
        one = post_phase("one", rate_seconds, ADDR["h1"], PORT)
        three = post_phase("three", rate_seconds, proxy, 80)
        log(f"posting with attachments, 24 members: one host {one / rate_seconds:.0f} posts/s, "
            f"three hosts via proxy {three / rate_seconds:.0f} posts/s, ratio {three / max(one, 1):.2f}")

        # Posting through the proxy while one host is killed and restarted
        # and PostgreSQL restarts.
        def disturb():
            time.sleep(post_seconds * 0.25)
            log("killing host 2")
            site.kill_host("h2")
            time.sleep(post_seconds * 0.15)
            log("restarting host 2")
            site.start_host("h2")
            time.sleep(post_seconds * 0.15)
            log("restarting PostgreSQL")
            site.pg_ctl("restart")

        disturbed = post_phase("faults", post_seconds, proxy, 80, disturb)
        log(f"posting while a host and the database restart: {disturbed} acknowledged in {post_seconds} s "
            f"({disturbed / post_seconds:.0f} posts/s), {len(unanswered)} not acknowledged in all phases")

        rows = site.sql(f"SELECT ID_MESSAGE, SUBJECT FROM MESSAGE WHERE SUBJECT LIKE 'mh-{run_tag}-%'")
        by_subject = {}
        for mid, subject in rows:
            by_subject.setdefault(subject, []).append(int(mid))
        check(all(len(v) == 1 for v in by_subject.values()), "no subject stored twice")
        ids = [int(r[0]) for r in rows]
        check(len(ids) == len(set(ids)), "distinct ids")
        lost = [s for s, (mid, _, _) in acknowledged.items() if by_subject.get(s) != [mid]]
        check(not lost, f"every acknowledged post is stored under its id ({len(lost)} lost)")
        extra = [s for s, _ in unanswered if s in by_subject]
        log(f"{len(extra)} posts stored although their answer was lost or refused")
        by_status = {}
        for _, status in unanswered:
            by_status[status] = by_status.get(status, 0) + 1
        log("answers of the posts not acknowledged, by status:",
            ", ".join(f"{k}: {v}" for k, v in sorted(by_status.items(), key=lambda kv: str(kv[0]))))
        missing_files = []
        for subject, (mid, filename, digest) in acknowledged.items():
            path = os.path.join(site.upload, "Forum1", "Room1", filename)
            try:
                with open(path, "rb") as f:
                    if hashlib.sha256(f.read()).hexdigest() != digest:
                        missing_files.append(filename)
            except OSError:
                missing_files.append(filename)
        check(not missing_files, f"every acknowledged attachment is stored once with its bytes "
                                 f"({len(missing_files)} missing or wrong)")
        link_rows = site.sql(f"SELECT FILENAME, COUNT(*) FROM LINK WHERE FILENAME LIKE 'mh-{run_tag}-%' "
                             "GROUP BY FILENAME HAVING COUNT(*) > 1")
        check(not link_rows, "no attachment row twice")

        # The health address and the 503 answer while the database is down.
        site.pg_ctl("stop")
        status, _ = Site.client_request(proxy, 80, "GET", "/healthz")
        check(status == 503, f"/healthz answers 503 while the database is down ({status})")
        status, _ = Site.client_request(ADDR["h1"], PORT, "GET",
                                        "/forum?QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1&INIT=1")
        check(status == 503, f"a forum page answers 503 while the database is down ({status})")
        site.pg_ctl("start")
    finally:
        site.teardown()
    if failures:
        log(f"{len(failures)} check(s) failed")
        return 1
    log("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
