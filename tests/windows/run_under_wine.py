#!/usr/bin/python3
"""The Windows build under Wine, end to end, in a Wine prefix of its own.

Registers zelmo.dll (regsvr32) and the CAD server (/RegServer), runs the C++ host through the vtable
and the one through IDispatch, the examples and a G-code program's call script as VBScript through
cscript, and the error cases; compares each with the Linux build (the same call script through
`zelmo run`): the volume of every solid of PART to 1e-9 relative, the STEP file the CAD server wrote
read back by the Linux build, the code and words of every failure, the message box and the trace of
the calls the component makes into the CAD. Then unregisters both and checks that creation fails and
nothing is left in the registry. Every program runs under a time limit with its output in a file;
the prefix's wineserver is stopped at the end.

  run_under_wine.py --dist DIR --hosts DIR --zelmo ZELMO --trace-host PROGRAM --component LIBZELMO.so
                    --source DIR --out DIR
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

CLASS_KEYS = [r"HKCR\Zelmo.Zelmo3", r"HKCR\CLSID\{6E1F3A52-0C4B-4D8E-9B27-5A1D2C3E4F02}",
              r"HKCR\TypeLib\{6E1F3A52-0C4B-4D8E-9B27-5A1D2C3E4F01}",
              r"HKCR\Interface\{6E1F3A52-0C4B-4D8E-9B27-5A1D2C3E4F03}"]
CLOSING = re.compile(r"^(\d+) passed, (\d+) failed$", re.M)


class Run:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        self.prefix = os.path.join(self.out, "prefix")
        self.passed, self.failed = 0, 0
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        ZELMO_CAD_SERVER_IDLE_SECONDS="60",
                        ZELMO_MESSAGE_BOX_LOG=self.windows_path(os.path.join(self.out, "message_boxes.txt")))

    @staticmethod
    def windows_path(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(("ok   " if ok else "FAIL ") + what + (": " + detail if detail else ""), flush=True)
        return ok

    def step(self, name, command, limit, cwd=None):
        """Runs `command` under `limit` seconds with its output in OUT/name.out; returns the text."""
        path = os.path.join(self.out, name + ".out")
        started = time.monotonic()
        with open(path, "wb") as log:
            try:
                code = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, env=self.env, timeout=limit,
                                      cwd=cwd or self.out).returncode
            except subprocess.TimeoutExpired:
                code = "timeout"
        with open(path, "rb") as log:
            text = log.read().decode("utf-8", "replace").replace("\r\n", "\n")
        print(f"     {name}: exit {code}, {time.monotonic() - started:.1f} s (output in {path})", flush=True)
        return code, text

    def closing_line(self, name, text, want_failed=0):
        """The program's own closing line is required: Wine's cscript exits 0 after an unhandled error."""
        match = CLOSING.findall(text)
        ok = bool(match) and int(match[-1][1]) == want_failed and int(match[-1][0]) > 0
        self.check(ok, f"{name} closes with 'N passed, {want_failed} failed'",
                   f"{match[-1][0]} passed, {match[-1][1]} failed" if match else "no closing line")
        for line in text.splitlines():
            if line.startswith("FAIL") and want_failed == 0:
                print("     " + line)

    # --- the Linux build's side ---------------------------------------------------------------------

    def linux_report(self, name, script, *options):
        report = os.path.join(self.out, name + ".linux.json")
        subprocess.run([self.args.zelmo, "run", script, "--quiet", "--report", report, *options],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, cwd=self.out)
        with open(report) as f:
            return json.load(f)

    @staticmethod
    def part_volumes(report):
        volume = {e["handle"]: e.get("volume") for e in report["entities"]}
        return [volume[h] for h in report["groups"].get("PART", [])]

    def compare_part(self, name, windows_text, report):
        windows = [float(v) for v in re.findall(r"^PART \d+ (\S+)$", windows_text, re.M)]
        linux = self.part_volumes(report)
        same = len(windows) == len(linux) and len(linux) > 0 and all(
            abs(w - l) <= 1e-9 * abs(l) for w, l in zip(windows, linux))
        self.check(same, f"{name}: the volume of every PART solid as on Linux to 1e-9",
                   f"Windows {windows[:4]}, Linux {linux[:4]}")
        return sum(linux)

    def step_read_back(self, name, step_file, linux_total):
        """The CAD server's STEP file, read by the Linux build: the same solids, the same volume."""
        script = os.path.join(self.out, name + ".readback.zelmo")
        with open(script, "w") as f:
            f.write(f'StartAcad\n@stock step "{step_file}"\n')
        report = self.linux_report(name + ".readback", script)
        total = sum(self.part_volumes(report))
        self.check(os.path.exists(step_file) and abs(total - linux_total) <= 1e-7 * linux_total,
                   f"{name}: the CAD server's STEP file reads back with the same volume", f"{total} vs {linux_total}")

    # --- the steps ---------------------------------------------------------------------------------

    def prefix_and_registration(self):
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.step("wineboot", ["wineboot", "-i"], 180)
        # The boot's services must have settled: while they start, the service database is locked and
        # the first out-of-process server started by COM never hears from the RPC service.
        self.step("wineserver_wait", ["wineserver", "-w"], 120)
        # One wineserver for every step that follows, stopped at the end.
        subprocess.Popen(["wineserver", "-p"], env=self.env).wait(timeout=30)
        dll = os.path.join(self.args.dist, "zelmo.dll")
        code, text = self.step("regsvr32", ["wine", "regsvr32", dll], 60)
        self.check(code == 0 and "Successfully registered" in text, "regsvr32 zelmo.dll", text.strip()[-200:])
        server = os.path.join(self.args.dist, "zelmo_cad_server.exe.so")
        code, _ = self.step("cad_server_register", ["wine", server, "/RegServer"], 60)
        self.check(code == 0, "the CAD server registers itself")
        for key in CLASS_KEYS:
            code, _ = self.step("reg_query", ["wine", "reg", "query", key], 30)
            self.check(code == 0, f"{key} written")

    def hosts(self):
        for host in ("variant_host", "vtable_host", "dispatch_host"):
            _, text = self.step(host, ["wine", os.path.join(self.args.hosts, f"zelmo_{host}.exe")], 120)
            self.closing_line(host, text)
            if host == "dispatch_host":
                help_line = re.search(r"^help distance: (.*)$", text, re.M)
                described = subprocess.run([self.args.zelmo, "describe", "distance"], capture_output=True,
                                           text=True, timeout=30).stdout.splitlines()
                self.check(help_line is not None and len(described) > 1 and described[1].strip() == help_line.group(1),
                           "the type library's help string is the table's", help_line.group(1) if help_line else "")

    def vbscript(self, name, script, keep_going=False, outputs=()):
        vbs = os.path.join(self.out, name + ".vbs")
        writer = [sys.executable, os.path.join(self.args.source, "windows/vbscript/call_script_to_vbs.py")]
        subprocess.run(writer + (["--keep-going"] if keep_going else []) + [script, vbs], check=True)
        command = ["wine", "cscript", "//nologo", name + ".vbs"] + [self.windows_path(path) for path in outputs]
        return self.step(name, command, 300)[1]

    def compare_trace(self, name, script, windows_trace):
        """The calls the component made into the CAD, recorded by the CAD server, as on Linux."""
        linux_trace = os.path.join(self.out, name + ".trace.linux.txt")
        self.step(name + ".trace_host", [self.args.trace_host, self.args.component, script, linux_trace], 300)
        read = lambda path: open(path).read().splitlines() if os.path.exists(path) else []
        windows, linux = read(windows_trace), read(linux_trace)
        first = next((i for i, (w, l) in enumerate(zip(windows, linux)) if w != l), min(len(windows), len(linux)))
        self.check(windows == linux and len(linux) > 10,
                   f"{name}: the component's {len(linux)} calls into the CAD as on Linux",
                   "" if windows == linux else f"line {first + 1}: {windows[first:first + 1]} vs {linux[first:first + 1]}")

    def examples(self):
        examples = os.path.join(self.args.source, "examples")
        gcode_script = os.path.join(self.out, "pocket_ngc.zelmo")
        subprocess.run([self.args.zelmo, "gcode", os.path.join(examples, "pocket.ngc"), "--tools",
                        os.path.join(examples, "pocket.tbl"), "--script", gcode_script, "--quiet"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)
        for name, script in (("slot", os.path.join(examples, "slot.zelmo")),
                             ("pocket", os.path.join(examples, "pocket.zelmo")),
                             ("pocket_ngc", gcode_script)):
            step_file = os.path.join(self.out, name + ".step")
            if os.path.exists(step_file):
                os.remove(step_file)
            trace = os.path.join(self.out, name + ".trace.windows.txt")
            text = self.vbscript(name, script, outputs=(step_file, trace))
            self.closing_line(name + ".vbs", text)
            total = self.compare_part(name, text, self.linux_report(name, script))
            self.step_read_back(name, step_file, total)
            self.compare_trace(name, script, trace)

    def errors(self):
        script = os.path.join(self.args.source, "tests/windows/errors.zelmo")
        text = self.vbscript("errors", script, keep_going=True)
        windows = re.findall(r"^FAILED line (\d+): (0x[0-9A-F]{8}) (.*)$", text, re.M)
        report = self.linux_report("errors", script, "--keep-going")
        linux = [(str(c["line"]), c["error"]["hresult"].upper().replace("0X", "0x"), c["error"]["description"])
                 for c in report["calls"] if c.get("error")]
        self.closing_line("errors.vbs", text, want_failed=len(linux))
        self.check(windows == linux and len(linux) >= 8, "every failure with the Linux build's code and words",
                   "; ".join(" ".join(w) for w in windows if w not in linux) or f"{len(linux)} failures")
        self.compare_part("errors", text, report)

    def message_box(self):
        """No CAD application to reach: StartAcad's one message box, in the Linux build's words."""
        server = os.path.join(self.args.dist, "zelmo_cad_server.exe.so")
        self.step("cad_server_unregister", ["wine", server, "/UnregServer"], 60)
        boxes = os.path.join(self.out, "message_boxes.txt")
        if os.path.exists(boxes):
            os.remove(boxes)
        vbs = os.path.join(self.out, "no_cad.vbs")
        with open(vbs, "w", newline="") as f:
            f.write('Set z = CreateObject("Zelmo.Zelmo3")\r\nr = z.StartAcad\r\n'
                    'If r = 0 Then WScript.Echo "1 passed, 0 failed" Else WScript.Echo "0 passed, 1 failed"\r\n')
        _, text = self.step("no_cad", ["wine", "cscript", "//nologo", "no_cad.vbs"], 60)
        self.closing_line("StartAcad without a CAD gives 0", text)
        script = os.path.join(self.out, "no_cad.zelmo")
        with open(script, "w") as f:
            f.write("StartAcad\n")
        # The Linux report keeps a box's text; its title is the component's name on both.
        linux = ["Zelmo: " + text for text in self.linux_report("no_cad", script, "--cad", "none")["message_boxes"]]
        windows = open(boxes, encoding="utf-8").read().splitlines() if os.path.exists(boxes) else []
        self.check(windows == linux and len(linux) == 1, "one message box, as on Linux", f"{windows} vs {linux}")

    def servers_running(self):
        """CAD server processes of this prefix."""
        found = 0
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                continue
            if b"zelmo_cad_server" in command and b"WINEPREFIX=" + self.prefix.encode() in environment:
                found += 1
        return found

    def wait_until_no_server(self, limit):
        started = time.monotonic()
        while self.servers_running() and time.monotonic() - started < limit:
            time.sleep(0.2)
        return not self.servers_running(), time.monotonic() - started

    def server_lifetime(self):
        """Quit ends the CAD server while its client still holds it; the watchdog ends one let go of."""
        # Wine's WScript has no Sleep: the clients wait on the clock.
        wait = 'started = Timer\r\nDo While Timer < started + {}\r\nLoop\r\n'
        cases = (("quit", 'Set acad = CreateObject("AutoCAD.Application")\r\nacad.Quit\r\n' + wait.format(4),
                  "Quit ends the CAD server while its client still holds it", 3),
                 ("let_go", 'Set acad = CreateObject("AutoCAD.Application")\r\nSet acad = Nothing\r\n' + wait.format(8),
                  "the watchdog ends the CAD server its client let go of", 7))
        for name, body, what, limit in cases:
            with open(os.path.join(self.out, name + ".vbs"), "w", newline="") as f:
                f.write(body + 'WScript.Echo "1 passed, 0 failed"\r\n')
            with open(os.path.join(self.out, name + ".out"), "wb") as log:
                client = subprocess.Popen(["wine", "cscript", "//nologo", name + ".vbs"], stdout=log,
                                          stderr=subprocess.STDOUT, env=self.env, cwd=self.out)
                started = time.monotonic()
                while not self.servers_running() and time.monotonic() - started < 20:
                    time.sleep(0.2)
                gone, seconds = self.wait_until_no_server(limit)
                self.check(gone and client.poll() is None, what, f"gone after {seconds:.1f} s, the client still running")
                client.wait(timeout=60)

    def unregistration(self):
        code, _ = self.step("regsvr32_u", ["wine", "regsvr32", "/u", os.path.join(self.args.dist, "zelmo.dll")], 60)
        self.check(code == 0, "regsvr32 /u zelmo.dll")
        for key in CLASS_KEYS:
            code, _ = self.step("reg_query_after", ["wine", "reg", "query", key], 30)
            self.check(code != 0, f"{key} removed")
        vbs = os.path.join(self.out, "after_unregister.vbs")
        with open(vbs, "w", newline="") as f:
            f.write('On Error Resume Next\r\nSet z = CreateObject("Zelmo.Zelmo3")\r\n'
                    'If Err.Number = 429 Then WScript.Echo "1 passed, 0 failed" '
                    'Else WScript.Echo "0 passed, 1 failed: " & Err.Number & " " & Err.Description\r\n')
        _, text = self.step("after_unregister", ["wine", "cscript", "//nologo", "after_unregister.vbs"], 60)
        self.closing_line("CreateObject after regsvr32 /u fails with 429", text)
        # What a Windows user runs: the two scripts of dist/windows register and remove both servers.
        both = CLASS_KEYS[:2] + [r"HKCR\AutoCAD.Application"]
        for script, present in (("register.cmd", True), ("unregister.cmd", False)):
            self.step(script, ["wine", "cmd", "/c", self.windows_path(os.path.join(self.args.dist, script))], 60)
            found = [self.step("reg_query_" + script, ["wine", "reg", "query", key], 30)[0] == 0 for key in both]
            self.check(all(f == present for f in found), f"{script} {'writes' if present else 'removes'} both classes")

    def run(self):
        os.makedirs(self.out, exist_ok=True)
        started = time.monotonic()
        try:
            self.prefix_and_registration()
            self.hosts()
            self.examples()
            self.errors()
            self.server_lifetime()
            self.message_box()
            self.unregistration()
        finally:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        print(f"{self.passed} passed, {self.failed} failed ({time.monotonic() - started:.0f} s)")
        return 0 if self.failed == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    options = ("dist", "hosts", "zelmo", "trace_host", "component", "source", "out")
    for option in options:
        parser.add_argument("--" + option.replace("_", "-"), required=True)
    args = parser.parse_args()
    for option in options:
        setattr(args, option, os.path.abspath(getattr(args, option)))
    return Run(args).run()


if __name__ == "__main__":
    sys.exit(main())
