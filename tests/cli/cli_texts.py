#!/usr/bin/python3
# What quorvane-cli and the tile service say, under each interface language: a table of
# commands (usage, wrong arguments, estimate, new and run against the tile service on
# 127.0.0.1, status, source list, the service refusing a project) run under zh_TW.UTF-8 and
# C.UTF-8 says byte for byte what the snapshot holds (the texts as they were before there was
# an English interface), and under en_US.UTF-8 says no CJK character. Then new + run under
# en_US and zh_TW into two folders write the same project, list and log files (the log's
# times masked: they follow the locale, as before).
# Usage: cli_texts.py BIN_DIR SNAPSHOT.json [--write]   (--write takes a new snapshot: run it
# on a build of the code before a change of texts)
import json, os, re, shutil, subprocess, sys, tempfile

BIN = os.path.abspath(sys.argv[1])
SNAPSHOT = os.path.abspath(sys.argv[2])
WRITE = "--write" in sys.argv[3:]
failures = []
CJK = re.compile("[\u3000-\u9fff\uff00-\uffef]")
AREA = "121.5,121.52,25.02,25.0"


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def env_for(lang):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
    env["LANG"] = lang
    return env


def cli(lang, args, cwd):
    # A first argument "tileserver" runs the tile service instead.
    program = "quorvane-cli"
    if args and args[0] == "tileserver":
        program, args = args[0], args[1:]
    r = subprocess.run([os.path.join(BIN, program)] + args, capture_output=True, timeout=300,
                       env=env_for(lang), cwd=cwd)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


def start_server(d, rules=None):
    args = [os.path.join(BIN, "tileserver"), "--address", "127.0.0.1", "--port", "0", "--plain"]
    if rules:
        path = os.path.join(d, "rules.txt")
        with open(path, "w") as f:
            f.write(rules)
        args += ["--rules", path]
    server = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    first = server.stdout.readline()
    if not first.startswith("listening on 127.0.0.1:"):
        server.kill()
        raise RuntimeError("the tile service did not start: " + first)
    return server, int(first.strip().rsplit(":", 1)[1])


def write_settings(folder, port):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "config.ini")
    with open(path, "w", newline="") as f:
        f.write("[IniParas]\r\nSV=http://127.0.0.1:%d/kh?n=404&v=20&t=\r\n" % port)
    # The list of sources: names are the user's, not the program's texts.
    with open(os.path.join(folder, "sources.ini"), "w", newline="") as f:
        f.write("[Source1]\r\nName=Local\r\nAddress=http://127.0.0.1:%d/{z}/{x}/{y}.jpg\r\nMaxZoom=18\r\n" % port)
    return path


def mask(text, d, ports):
    text = text.replace(d, "<DIR>")
    for name, port in ports.items():
        text = text.replace("127.0.0.1:%d" % port, "127.0.0.1:<%s>" % name)
    # Measured: the rate and times of a progress line or an estimate, the disk's free space.
    text = re.sub(r"(--|[0-9]+) (張/秒|tiles/s)", r"<N> \2", text)
    text = re.sub(r"(--|[0-9]+):(--|[0-9][0-9]):(--|[0-9][0-9])", "<T>", text)
    return re.sub(r"[0-9.]+ (B|KB|MB|GB)\n", "<SIZE>\n", text)


# name, arguments ({S}: the settings, {R}: the settings of a refusing service, {D}: the folder)
CASES = [
    ("help", ["--help"]),
    ("unknown command", ["frobnicate"]),
    ("new without zoom", ["new", "--area", AREA, "--settings", "{S}"]),
    ("settings missing", ["new", "--area", AREA, "--zoom", "13", "--threads", "2", "--folder", "{D}/a",
                          "--name", "A", "--settings", "{D}/nowhere.ini"]),
    ("source unknown", ["new", "--area", AREA, "--zoom", "13", "--threads", "2", "--folder", "{D}/a", "--name", "A",
                        "--settings", "{S}", "--source", "NoSuchSource"]),
    ("estimate", ["estimate", "--area", AREA, "--zoom", "13", "--threads", "2", "--folder", "{D}/e", "--name", "E",
                  "--settings", "{S}"]),
    ("new", ["new", "--area", AREA, "--zoom", "13", "--threads", "2", "--folder", "{D}/p", "--name", "P",
             "--settings", "{S}"]),
    ("new again", ["new", "--area", AREA, "--zoom", "13", "--threads", "2", "--folder", "{D}/p", "--name", "P",
                   "--settings", "{S}"]),
    ("new far away", ["new", "--area", "10,10.02,50.02,50", "--zoom", "13", "--threads", "2", "--folder", "{D}/f",
                      "--name", "F", "--settings", "{S}"]),
    ("run", ["run", "{D}/p/P.vexa", "--settings", "{S}"]),
    ("status", ["status", "{D}/p/P.vexa"]),
    ("status missing", ["status", "{D}/nowhere.vexa"]),
    ("new refused", ["new", "--area", AREA, "--zoom", "13", "--threads", "1", "--folder", "{D}/r", "--name", "R",
                     "--settings", "{R}"]),
    ("run refused", ["run", "{D}/r/R.vexa", "--settings", "{R}"]),
    ("source list", ["source", "list", "--settings", "{S}"]),
    ("tileserver without its project", ["tileserver", "--address", "127.0.0.1", "--port", "0", "--project",
                                        "{D}/nowhere.vexa"]),
    ("tileserver on a broken project", ["tileserver", "--address", "127.0.0.1", "--port", "0", "--project",
                                        "{D}/broken.vexa"]),
]


def run_table(lang, top, ports):
    d = os.path.join(top, lang.split(".")[0])
    os.makedirs(d)
    s = write_settings(os.path.join(d, "settings"), ports["port"])
    with open(os.path.join(d, "broken.vexa"), "w") as f:
        f.write("[Zoom]\nZoom=3\n")
    r = write_settings(os.path.join(d, "refusing"), ports["refusing"])
    said = {}
    for name, args in CASES:
        args = [a.replace("{S}", s).replace("{R}", r).replace("{D}", d) for a in args]
        code, out, err = cli(lang, args, d)
        said[name] = {"code": code, "out": mask(out, d, ports), "err": mask(err, d, ports)}
    return said


def compare_files(top):
    # new + run under each language into a folder of its own; the same names in both.
    made = {}
    for lang in ("en_US.UTF-8", "zh_TW.UTF-8"):
        d = os.path.join(top, "files-" + lang.split(".")[0])
        s = write_settings(os.path.join(d, "settings"), PORTS["port"])
        folder = os.path.join(d, "out")
        # One thread: the log's lines in one order.
        code, _, err = cli(lang, ["new", "--area", AREA, "--zoom", "13", "--threads", "1", "--folder", folder,
                                  "--name", "Same", "--settings", s], d)
        check(code == 0, lang + ": new succeeds " + err)
        code, _, err = cli(lang, ["run", os.path.join(folder, "Same.vexa"), "--settings", s], d)
        check(code == 0, lang + ": run succeeds " + err)
        made[lang] = {}
        for f in sorted(os.listdir(folder)):
            if os.path.isfile(os.path.join(folder, f)):
                with open(os.path.join(folder, f), "rb") as h:
                    made[lang][f] = h.read()
    en, zh = made["en_US.UTF-8"], made["zh_TW.UTF-8"]
    check(sorted(en) == sorted(zh) and "Same.vexa" in en and "Same_list.txt" in en and "Same_log.txt" in en,
          "the same files in both folders: %s / %s" % (sorted(en), sorted(zh)))
    for f in sorted(set(en) & set(zh)):
        a, b = en[f], zh[f]
        if f.endswith("_log.txt"):
            # The time in the locale's format (as before), the folder each language wrote in.
            def masked(x, lang):
                x = x.replace(os.path.join(top, "files-" + lang.split(".")[0]).encode(), b"<DIR>")
                return re.sub("現在時間:.*".encode(), "現在時間:<TIME>".encode(), x)
            check(masked(a, "en_US.UTF-8") == masked(b, "zh_TW.UTF-8"),
                  f + ": the same log, the times and folders masked")
        elif f.endswith((".vexa", ".txt", ".geojson")):
            check(a == b, f + ": byte-identical under English and Chinese")


def main():
    global PORTS
    top = tempfile.mkdtemp(prefix="qvtexts-")
    servers = []
    try:
        server, port = start_server(top)
        servers.append(server)
        refusing, refusing_port = start_server(top, "* status=403\n")
        servers.append(refusing)
        PORTS = {"port": port, "refusing": refusing_port}
        said = {lang: run_table(lang, top, PORTS) for lang in ("zh_TW.UTF-8", "C.UTF-8", "en_US.UTF-8")}
        if WRITE:
            with open(SNAPSHOT, "w", encoding="utf-8") as f:
                json.dump(said["zh_TW.UTF-8"], f, ensure_ascii=False, indent=1)
                f.write("\n")
            print("snapshot written: " + SNAPSHOT)
        with open(SNAPSHOT, encoding="utf-8") as f:
            snapshot = json.load(f)
        check(sorted(snapshot) == sorted(n for n, _ in CASES), "the snapshot has every case")
        for lang in ("zh_TW.UTF-8", "C.UTF-8"):
            for name, _ in CASES:
                got, want = said[lang][name], snapshot.get(name)
                check(got == want, "%s, %s: as before" % (lang, name) + ("" if got == want else "\n  got:  %r\n  want: %r" % (got, want)))
        for name, _ in CASES:
            got, chinese = said["en_US.UTF-8"][name], snapshot.get(name, {})
            check(got["code"] == chinese.get("code"), "en_US, %s: the same exit status" % name)
            for stream in ("out", "err"):
                found = CJK.findall(got[stream])
                check(not found, "en_US, %s: no CJK on std%s %r" % (name, stream, got[stream] if found else ""))
                check(bool(got[stream]) == bool(chinese.get(stream)), "en_US, %s: says something on std%s where "
                      "the Chinese does" % (name, stream))
        compare_files(top)
    finally:
        for s in servers:
            s.kill()
            s.wait()
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


main()
