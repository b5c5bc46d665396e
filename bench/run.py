#!/usr/bin/env python3
"""End-to-end benchmark: quorvel against the floor program (bench/floor.c, the same packet bytes
and report with the least work), on inputs made here in a scratch folder. Each case runs at two
sizes, quorvel and the floor alternately, several rounds; the table shows medians. Peak memory
is the child's own (bench/maxrss.c forks and execs it and reads ru_maxrss through wait4)."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile

RECORD = 128
BOARDS = 50
WORDS = ("board minutes reply packet message conference sysop offline reader mail the of and "
         "to a in is for on that with as this was by at from").split()


def text_of(size_bytes, seed):
    rng = random.Random(seed)
    lines, total = [], 0
    while total < size_bytes:
        line = []
        while sum(len(w) + 1 for w in line) < 60:
            line.append(rng.choice(WORDS))
        text = " ".join(line)[:70].encode() + b"\r\n"
        lines.append(text)
        total += len(text)
    return b"".join(lines)


def group_list(recipients):
    lines = [b"; the benchmark's group"]
    for i in range(recipients):
        private = b" P" if i % 7 == 0 else b""
        lines.append(b"BBS%02d Reader;%d %d%s" % (i % BOARDS, i, 100 + i % 300, private))
    return b"\r\n".join(lines) + b"\r\n"


class Case:
    def __init__(self, name, size, setup, args, repeats):
        self.name, self.size, self.setup, self.args, self.repeats = name, size, setup, args, repeats


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_cases(quick):
    cases = []
    mb = [1, 2] if quick else [5, 10]
    for size in mb:
        def setup(folder, size=size):
            write(os.path.join(folder, "big.txt"), text_of(size * 1000 * 1000, 1))
        cases.append(Case("text", f"{size} MB", setup,
                          ["big.txt", "NORVABBS", "Tomas;Pelligrew", "Reva;Holtmann",
                           "Big;text", "801"], 1))
    group_text = text_of(66_000, 2)  # about 1,000 lines: 14 parts
    for recipients in ([100, 200] if quick else [500, 1000]):
        def setup(folder, recipients=recipients):
            write(os.path.join(folder, "news.txt"), group_text)
            write(os.path.join(folder, "staff.grp"), group_list(recipients))
        cases.append(Case("group", f"{recipients} recipients", setup,
                          ["news.txt", "NORVABBS", "Tomas;Pelligrew", "All", "Board;news",
                           "#staff"], 1))
    for others in ([500, 1000] if quick else [2500, 5000]):
        def setup(folder, others=others):
            write(os.path.join(folder, "news.txt"), group_text)
            write(os.path.join(folder, "staff.grp"), group_list(200 if quick else 1000))
            for i in range(others):
                write(os.path.join(folder, "other%05d.dat" % i), b"")
        cases.append(Case("crowded", f"{others} files", setup,
                          ["news.txt", "NORVABBS", "Tomas;Pelligrew", "All", "Board;news",
                           "#staff"], 1))
    for lines in (3, 75):
        def setup(folder, lines=lines):
            write(os.path.join(folder, "post.txt"),
                  b"".join(b"Line %d of the nightly post\r\n" % i for i in range(lines)))
        cases.append(Case("post", f"{lines} lines", setup,
                          ["post.txt", "NORVABBS", "Cron", "All", "Nightly;report", "12"], 15))
    return cases


def packet_of_size(packet_id, size_bytes):
    """A reply packet of about size_bytes: its ID record, then messages of 20 text records."""
    header = bytearray(b" " * RECORD)
    header[1:8] = b"801    "
    header[8:21] = b"12-22-2610:14"
    header[21:46] = b"ALL".ljust(25)
    header[46:71] = b"CRON".ljust(25)
    header[71:96] = b"Earlier".ljust(25)
    header[108:116] = b"0".ljust(8)
    header[116:122] = b"21".ljust(6)
    header[122] = 0xE1
    header[123:125] = (801).to_bytes(2, "little")
    message = bytes(header) + text_of(20 * RECORD, 3)[:20 * RECORD].ljust(20 * RECORD)
    count = max(1, size_bytes // len(message))
    return packet_id.ljust(RECORD) + message * count


def archive_of(packet_id, packet):
    """BBSID.REP holding BBSID.MSG, deflated, as a reader packs it."""
    path = tempfile.mktemp(suffix=".rep")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(packet_id.decode() + ".MSG", packet)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


class ArchiveCase:
    """quorvel --rep against quorvel on bare packets, on the same inputs: what the archive costs.
    before: the files each run finds (name to bytes), restored before every run."""

    def __init__(self, name, size, setup, args, repeats, before):
        self.name, self.size, self.setup, self.args, self.repeats = name, size, setup, args, repeats
        self.before = before


def make_archive_cases(quick):
    cases = []
    group_text = text_of(66_000, 2)
    recipients = 200 if quick else 1000

    def group_setup(folder):
        write(os.path.join(folder, "news.txt"), group_text)
        write(os.path.join(folder, "staff.grp"), group_list(recipients))
    cases.append(ArchiveCase("group", f"{recipients} recipients, {BOARDS} archives", group_setup,
                             ["news.txt", "NORVABBS", "Tomas;Pelligrew", "All", "Board;news",
                              "#staff"], 1, lambda rep: {}))
    size = 2 if quick else 10
    packet = packet_of_size(b"NORVABBS", size * 1000 * 1000)
    archive = archive_of(b"NORVABBS", packet)

    def post_setup(folder):
        write(os.path.join(folder, "post.txt"),
              b"".join(b"Line %d of the nightly post\r\n" % i for i in range(3)))
    cases.append(ArchiveCase("post", f"into {size} MB", post_setup,
                             ["post.txt", "NORVABBS", "Cron", "All", "Nightly;report", "801"], 5,
                             lambda rep: {"NORVABBS.REP": archive} if rep
                             else {"NORVABBS.MSG": packet}))
    return cases


def reset_files(folder, before):
    for name in os.listdir(folder):
        if name.upper().endswith((".MSG", ".REP")):
            os.remove(os.path.join(folder, name))
    for name, data in before.items():
        write(os.path.join(folder, name), data)


def archive_rows(quick, rounds, maxrss, quorvel, scratch):
    rows = []
    for case in make_archive_cases(quick):
        folder = os.path.join(scratch, f"rep-{case.name}")
        os.mkdir(folder)
        case.setup(folder)
        times = {True: [], False: []}
        for _ in range(rounds * case.repeats):
            for rep in (True, False):
                reset_files(folder, case.before(rep))
                args = (["--rep"] if rep else []) + case.args
                wall, _ = run_once(maxrss, quorvel, folder, args)
                times[rep].append(wall)
        r, p = statistics.median(times[True]), statistics.median(times[False])
        rows.append((case.name, case.size, r, p, r / p))
        print(f"  --rep {case.name} {case.size}: {r:.4f} s, bare {p:.4f} s", file=sys.stderr)
    return rows


def reset_packets(folder, case):
    """Packets as each run finds them: none, or for the crowded folder the 50 boards under
    lower-case names holding their packet-ID record."""
    for name in os.listdir(folder):
        if name.upper().endswith(".MSG"):
            os.remove(os.path.join(folder, name))
    if case.name == "crowded":
        for board in range(BOARDS):
            write(os.path.join(folder, "bbs%02d.msg" % board),
                  (b"BBS%02d" % board).ljust(RECORD))


def run_once(maxrss, program, folder, args):
    report = os.path.join(folder, ".cost")
    stdout = os.path.join(folder, ".stdout")
    subprocess.run([maxrss, report, stdout, program] + args, cwd=folder, check=True)
    with open(report) as f:
        wall, rss, status = f.read().split()
    if status != "0":
        sys.exit(f"{program} {' '.join(args)} ended with {status}")
    return float(wall), int(rss)


def packets_of(folder):
    packets = {}
    for name in sorted(os.listdir(folder)):
        if name.upper().endswith(".MSG"):
            with open(os.path.join(folder, name), "rb") as f:
                packets[name] = f.read()
    return packets


def masked(packet):
    """The packet with every header's date and time blanked: the two programs run at different
    moments."""
    data = bytearray(packet)
    at = RECORD
    while at + RECORD <= len(data):
        blocks = int(data[at + 116:at + 122].strip() or b"1")
        data[at + 8:at + 21] = b" " * 13
        at += blocks * RECORD
    return bytes(data)


def count_messages(packets):
    count = 0
    for packet in packets.values():
        at = RECORD
        while at + RECORD <= len(packet):
            count += 1
            at += int(packet[at + 116:at + 122].strip() or b"1") * RECORD
    return count


def check_same_output(case, maxrss, quorvel, floor, folder):
    results = {}
    for program in (quorvel, floor):
        reset_packets(folder, case)
        run_once(maxrss, program, folder, case.args)
        with open(os.path.join(folder, ".stdout"), "rb") as f:
            report = f.read()
        results[program] = (report, {n: masked(p) for n, p in packets_of(folder).items()})
    if results[quorvel][0] != results[floor][0]:
        sys.exit(f"{case.name} {case.size}: the floor's report differs from quorvel's")
    if results[quorvel][1] != results[floor][1]:
        sys.exit(f"{case.name} {case.size}: the floor's packets differ from quorvel's")
    return count_messages(packets_of(folder))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--maxrss", required=True)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--quick", action="store_true", help="small inputs, to try the script")
    options = parser.parse_args()
    programs = [os.path.abspath(p) for p in (options.quorvel, options.floor, options.maxrss)]
    quorvel, floor, maxrss = programs

    rows = []
    scratch = tempfile.mkdtemp(prefix="quorvel-bench-")
    try:
        for case in make_cases(options.quick):
            folder = os.path.join(scratch, f"{case.name}-{case.size.replace(' ', '-')}")
            os.mkdir(folder)
            case.setup(folder)
            messages = check_same_output(case, maxrss, quorvel, floor, folder)
            times = {quorvel: [], floor: []}
            peaks = {quorvel: 0, floor: 0}
            for _ in range(options.rounds * case.repeats):
                for program in (quorvel, floor):
                    reset_packets(folder, case)
                    wall, rss = run_once(maxrss, program, folder, case.args)
                    times[program].append(wall)
                    peaks[program] = max(peaks[program], rss)
            q, f = statistics.median(times[quorvel]), statistics.median(times[floor])
            rows.append((case.name, case.size, messages, q, f, q / f, messages / q,
                         peaks[quorvel] / 1024, peaks[floor] / 1024))
            print(f"  {case.name} {case.size}: {q:.4f} s, floor {f:.4f} s", file=sys.stderr)
        archives = archive_rows(options.quick, options.rounds, maxrss, quorvel, scratch)
    finally:
        shutil.rmtree(scratch)

    print("| case | size | messages | quorvel s | floor s | quorvel / floor | messages/s "
          "| peak MB quorvel | peak MB floor |")
    print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for name, size, messages, q, f, ratio, rate, qpeak, fpeak in rows:
        print(f"| {name} | {size} | {messages:,} | {q:.4f} | {f:.4f} | {ratio:.2f} | {rate:,.0f} "
              f"| {qpeak:.1f} | {fpeak:.1f} |")
    print()
    print("| --rep case | size | --rep s | bare packets s | --rep / bare |")
    print("| --- | --- | ---: | ---: | ---: |")
    for name, size, r, p, ratio in archives:
        print(f"| {name} | {size} | {r:.4f} | {p:.4f} | {ratio:.2f} |")


if __name__ == "__main__":
    main()
