#!/usr/bin/python3
"""Writes a call script (an example, or what `zelmo gcode --script` writes) as a VBScript program that
makes the same calls through the COM servers: the CAD application created by ProgID, the component
by "Zelmo.Zelmo3", every statement a call by name, every directive the CAD server's host member of
the same meaning. Run it with cscript; a first argument names a STEP file for the PART group, a second
a file for the CAD server's record of the calls the component makes into it (its TraceTo).

After the last statement, or at the first failure, it prints one line per solid of PART
(`PART i <volume>`), the error of a failed statement (`FAILED line N: 0x... description`), and the
closing line `N passed, N failed` (statements that worked, statements that failed).

With --keep-going every statement runs, as `zelmo run --keep-going` runs them, each failure printed.

  call_script_to_vbs.py [--keep-going] SCRIPT OUT.vbs
"""

import json
import re
import sys

KEYWORDS = {"empty": "Empty", "null": "Null", "nothing": "Nothing", "true": "True", "false": "False"}
TOKEN = re.compile(r'\s*(?:(?P<string>"(?:[^"\\]|\\.)*")|(?P<number>[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)'
                   r'|(?P<name>[A-Za-z_][A-Za-z0-9_]*)|(?P<punct>[\[\],=]))')


class ScriptError(Exception):
    pass


def tokens(text, line):
    at, out = 0, []
    while at < len(text):
        if text[at:].strip() == "":
            break
        match = TOKEN.match(text, at)
        if not match:
            raise ScriptError(f"line {line}: cannot read {text[at:].strip()!r}")
        kind = match.lastgroup
        out.append((kind, match.group(kind)))
        at = match.end()
    return out


def vb_string(text):
    # Printable ASCII as it is, quotes doubled; anything else through ChrW.
    parts, run = [], ""
    for ch in text:
        if 32 <= ord(ch) < 127:
            run += '""' if ch == '"' else ch
        else:
            if run:
                parts.append(f'"{run}"')
                run = ""
            parts.append(f"ChrW({ord(ch)})")
    if run or not parts:
        parts.append(f'"{run}"')
    return " & ".join(parts)


def values(toks, at, line, end=None):
    """Comma-separated values from toks[at:] up to `end` (a closing bracket) or the end."""
    out = []
    while at < len(toks) and toks[at] != ("punct", end):
        value, at = one_value(toks, at, line)
        out.append(value)
        if at < len(toks) and toks[at] == ("punct", ","):
            at += 1
        elif at < len(toks) and toks[at] != ("punct", end):
            raise ScriptError(f"line {line}: expected a comma")
    return out, at


def one_value(toks, at, line):
    kind, text = toks[at]
    if kind == "string":
        return vb_string(json.loads(text)), at + 1
    if kind == "number":
        number = text.lstrip("+")
        if re.fullmatch(r"-?\d+", number) and abs(int(number)) >= 2**31:
            number += ".0"  # a Double in both languages
        return number, at + 1
    if kind == "name":
        return KEYWORDS.get(text.lower(), "v_" + text), at + 1
    if text == "[":
        items, at = values(toks, at + 1, line, "]")
        if at >= len(toks):
            raise ScriptError(f"line {line}: unclosed array")
        return "Array(" + ", ".join(items) + ")", at + 1
    raise ScriptError(f"line {line}: unexpected {text!r}")


def strip_comment(text):
    in_string, escaped = False, False
    for i, ch in enumerate(text):
        if in_string:
            escaped = not escaped and ch == "\\"
            if ch == '"' and not escaped:
                in_string = False
        elif ch == '"':
            in_string = True
        elif ch == "#":
            return text[:i], text[i + 1:]
    return text, None


DIRECTIVES = {("stock", "box"): ("AddStockBox", 6), ("stock", "cylinder"): ("AddStockCylinder", 3)}


def statement(text, line):
    """The VBScript of one statement, or None for a blank line."""
    text = text.strip()
    if not text:
        return None
    if text.startswith("@"):
        words = text[1:].split(None, 2)
        if words and words[0].lower() == "group":
            args, _ = values(tokens(text[1 + len(words[0]):], line), 0, line)
            if len(args) not in (1, 2) or not all(a.startswith("v_") for a in args):
                raise ScriptError(f"line {line}: @group takes a group name and an optional source group")
            quoted = [vb_string(a[2:]) for a in args]
            return f"acad.MakeGroup {quoted[0]}" + (f"\n  acad.AppendGroup {quoted[0]}, {quoted[1]}" if len(quoted) == 2 else "")
        key = tuple(w.lower() for w in words[:2])
        if key not in DIRECTIVES:
            raise ScriptError(f"line {line}: the directive @{' '.join(words[:2])} has no VBScript form")
        member, count = DIRECTIVES[key]
        args, _ = values(tokens(words[2] if len(words) > 2 else "", line), 0, line)
        if len(args) != count:
            raise ScriptError(f"line {line}: @{' '.join(words[:2])} takes {count} numbers")
        return f"acad.{member} " + ", ".join(args)
    toks = tokens(text, line)
    if len(toks) >= 3 and toks[0][0] == "name" and toks[0][1].lower() == "let" and toks[2] == ("punct", "="):
        name, call = toks[1][1], toks[3:]
        if not call or call[0][0] != "name":
            raise ScriptError(f"line {line}: let needs a member call")
        args, _ = values(call, 1, line)
        return f"Keep v_{name}, z.{call[0][1]}(" + ", ".join(args) + ")"
    if toks[0][0] != "name":
        raise ScriptError(f"line {line}: a statement starts with a member name")
    if len(toks) > 1 and toks[1] == ("punct", "="):
        value, _ = one_value(toks, 2, line)
        return f"z.{toks[0][1]} = {value}"
    args, _ = values(toks, 1, line)
    return f"z.{toks[0][1]}" + (" " + ", ".join(args) if args else "")


PROLOGUE = '''\
' Written from {source} by call_script_to_vbs.py: the same calls through the COM servers.
' cscript //nologo {target} [part.step [trace.txt]]
Dim acad, z, passed, failures
passed = 0
failures = 0

' v = value, whether value is an object or not.
Sub Keep(ByRef v, value)
  If IsObject(value) Then Set v = value Else v = value
End Sub

' The solids of PART, the STEP file when one is asked for, and the closing line; ends the script.
Sub Finish(failed)
  Dim part, solid, i
  On Error Resume Next
  If WScript.Arguments.Count > 1 Then acad.TraceTo ""
  Set part = acad.ActiveDocument.Groups.Item("PART")
  If Err.Number = 0 Then
    i = 0
    For Each solid In part
      WScript.Echo "PART " & i & " " & solid.Volume
      i = i + 1
    Next
    If i <> part.Count Then Err.Raise 9, , "PART enumerated " & i & " of its " & part.Count & " members"
    If WScript.Arguments.Count > 0 Then acad.ExportStep WScript.Arguments(0), "PART"
  End If
  If Err.Number <> 0 Then
    WScript.Echo "FAILED at the end: " & ErrorCode() & " " & Err.Description
    failed = failed + 1
  End If
  WScript.Echo passed & " passed, " & failed & " failed"
  acad.Quit
  WScript.Quit failed
End Sub

' The error as an hresult: VBScript reports its own range (0x800A....) by the low word alone.
Function ErrorCode()
  If Err.Number > 0 And Err.Number < 65536 Then
    ErrorCode = "0x800A" & Right("000" & Hex(Err.Number), 4)
  Else
    ErrorCode = "0x" & Right("0000000" & Hex(Err.Number), 8)
  End If
End Function

Sub Check(line)
  If Err.Number <> 0 Then
    WScript.Echo "FAILED line " & line & ": " & ErrorCode() & " " & Err.Description
    Err.Clear
    failures = failures + 1
    If Not {keep_going} Then Finish failures
  Else
    passed = passed + 1
  End If
End Sub

Set acad = CreateObject("AutoCAD.Application")
Set z = CreateObject("Zelmo.Zelmo3")
If WScript.Arguments.Count > 1 Then acad.TraceTo WScript.Arguments(1)
On Error Resume Next
'''


def convert(source_name, lines, target_name, keep_going):
    out = [PROLOGUE.format(source=source_name, target=target_name, keep_going="True" if keep_going else "False")]
    for number, raw in enumerate(lines, start=1):
        code, comment = strip_comment(raw.rstrip("\n").lstrip("\ufeff") if number == 1 else raw.rstrip("\n"))
        if comment is not None and not code.strip():
            out.append("'" + comment)
            continue
        vb = statement(code, number)
        if vb is None:
            continue
        out.append(vb)
        out.append(f"Check {number}")
    out.append("Finish failures\n")
    return "\r\n".join("\r\n".join(part.split("\n")) for part in out)


def main(argv):
    keep_going = "--keep-going" in argv[1:]
    paths = [a for a in argv[1:] if a != "--keep-going"]
    if len(paths) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    source, target = paths
    try:
        with open(source, encoding="utf-8") as f:
            text = convert(source.split("/")[-1], f.readlines(), target.split("/")[-1], keep_going)
    except ScriptError as error:
        print(f"{source}: {error}", file=sys.stderr)
        return 2
    with open(target, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
