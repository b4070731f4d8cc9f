#!/usr/bin/env python3
"""Every command that writes or creates a file, given a path made with a folder macro
that has no value, on the real Kelvo (offscreen, unattended, its automation port on a
free port, a private HOME, its working folder in <folder>/work) with no project open:

    unset_folder_paths_client.py <kelvo> <folder>

Each row's path is "$(ProjectDir)/kelvo-unset-<row>/x.<ext>" (or "$(AppDir)/..."); with
the macro empty it would name the folder /kelvo-unset-<row> at the file system's root.
Then a project file is saved in <folder>/project and a row runs again with the same
kind of path, which now names a folder of the project's.

Prints one line a row:
  "row <name> <macro>: <the lines Kelvo printed for the statement, joined by ' | '>"
  "made <name>: <folder>"   the row's folder at the root exists afterwards (then removed)
  "saved-row <name>: <lines>" and "saved <name>: <file>", the file the saved-project
                            row wrote
and "done" at the end.
"""
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port, free_port  # noqa: E402

# (row, statement with {p} for the path, the path's extension, its macro)
ROWS = [
    ("holvex-log", 'Project.SetHolvexLogFile("{p}");', "log", "$(ProjectDir)"),
    ("console-log", 'Project.SetConsoleLogFile("{p}");', "log", "$(ProjectDir)"),
    ("terminal-log", 'Project.SetTerminalLogFile("{p}");', "log", "$(ProjectDir)"),
    ("trace-file", 'Project.SetTraceFile("{p}", 1000000, 1);', "trc", "$(ProjectDir)"),
    ("code-profile", 'Export.CodeProfile("{p}", 4, "");', "txt", "$(ProjectDir)"),
    ("profile-csv", 'Profile.ExportCSV("{p}", 0, 0, "");', "csv", "$(ProjectDir)"),
    ("disassembly", 'Export.Disassembly("{p}", "", 0);', "s", "$(ProjectDir)"),
    ("trace", 'Export.Trace("{p}", 10);', "csv", "$(ProjectDir)"),
    ("data-graphs", 'Export.DataGraphs("{p}");', "csv", "$(ProjectDir)"),
    ("power-graphs", 'Export.PowerGraphs("{p}");', "csv", "$(ProjectDir)"),
    ("window-export", 'Window.Export("Console", "{p}");', "txt", "$(ProjectDir)"),
    ("project-save-as", 'File.SaveProjectAs("{p}");', "hdebug", "$(ProjectDir)"),
    ("save-as", 'File.SaveAs("{doc}", "{p}");', "c", "$(ProjectDir)"),
    ("save-copy-as", 'File.SaveCopyAs("{doc}", "{p}");', "c", "$(ProjectDir)"),
    ("appdir-console-log", 'Project.SetConsoleLogFile("{p}");', "log", "$(AppDir)"),
]


def statement_lines(k, statement):
    """The lines Kelvo printed for the statement (its echo or its error)."""
    return k.fenced([statement], timeout=60.0)


def main():
    kelvo, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    home = os.path.join(folder, "home")
    work = os.path.join(folder, "work")
    project = os.path.join(folder, "project")
    for d in (home, work, project):
        os.makedirs(d, exist_ok=True)
    doc = os.path.join(work, "doc.c")
    with open(doc, "w") as f:
        f.write("int main(void) { return 0; }\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), QT_QPA_PLATFORM="offscreen")
    port = free_port()
    said = os.path.join(folder, "kelvo.stderr")
    with open(said, "wb") as stderr:
        proc = subprocess.Popen([kelvo, "-unattended", "-port", str(port)], env=env, cwd=work,
                                stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
    try:
        k = Port(port, said, process=proc)
        # A new project has no file yet: File.SaveProjectAs is open to it.
        statement_lines(k, "File.NewProject();")
        statement_lines(k, f'File.Open("{doc}");')
        for name, template, ext, macro in ROWS:
            root = f"/kelvo-unset-{name}"
            shutil.rmtree(root, ignore_errors=True)
            statement = template.format(p=f"{macro}/kelvo-unset-{name}/x.{ext}", doc=doc)
            lines = statement_lines(k, statement)
            print(f"row {name} {macro}: {' | '.join(lines)}", flush=True)
            if os.path.lexists(root):
                print(f"made {name}: {root}", flush=True)
                shutil.rmtree(root, ignore_errors=True)
        # A saved project gives the macro its folder: the same kind of path lands there.
        statement_lines(k, f'File.SaveProjectAs("{os.path.join(project, "p.hdebug")}");')
        name = "saved"
        lines = statement_lines(k, f'Window.Export("Console", "$(ProjectDir)/kelvo-unset-{name}/x.txt");')
        print(f"saved-row {name}: {' | '.join(lines)}", flush=True)
        written = os.path.join(project, f"kelvo-unset-{name}", "x.txt")
        if os.path.isfile(written):
            print(f"saved {name}: {written}", flush=True)
        if os.path.lexists(f"/kelvo-unset-{name}"):
            print(f"made {name}: /kelvo-unset-{name}", flush=True)
            shutil.rmtree(f"/kelvo-unset-{name}", ignore_errors=True)
        k.sock.sendall(b"File.Exit();\n")
        proc.wait(timeout=60)
        print("done", flush=True)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


if __name__ == "__main__":
    main()
