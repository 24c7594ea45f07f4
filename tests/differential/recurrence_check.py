#!/usr/bin/python3
"""Compares our recurrence expansion (through recurrence_probe) with python-dateutil's rrule, the
Debian package python3-dateutil 2.8.2, on a table of hard cases and a few hundred seeded random
rules (every FREQ, INTERVAL, COUNT or UNTIL, every BY part, starts that cross daylight-saving
changes) in UTC, America/New_York and Europe/Berlin, and for whole-day events.

Both sides expand a zero-length event over a 67-day window as the app does: the distinct instants
from the window start to its end, the first 730 of them, listed when strictly inside the window.
Every disagreement fails the check unless it falls under one of the deliberate differences below,
which are counted and printed.

    /usr/bin/python3 recurrence_check.py PROBE [SEED] [RANDOM_CASES]
"""
import datetime
import json
import random
import signal
import subprocess
import sys
from zoneinfo import ZoneInfo

import dateutil
from dateutil import rrule

EXPECTED_DATEUTIL = "2.8.2"
if dateutil.__version__ != EXPECTED_DATEUTIL:
    sys.exit(f"recurrence_check: needs python3-dateutil {EXPECTED_DATEUTIL} (Debian 12), found {dateutil.__version__}")


LIMIT = 730
WINDOW = 67 * 86400
ZONES = ["UTC", "America/New_York", "Europe/Berlin"]
UTC = datetime.timezone.utc


def parse_wall(text):
    return datetime.datetime.strptime(text, "%Y%m%dT%H%M%S")


def unix(y, mo, d, h=0, mi=0, s=0):
    return int(datetime.datetime(y, mo, d, h, mi, s, tzinfo=UTC).timestamp())


class Timeout(Exception):
    pass


def _alarm(signum, frame):
    raise Timeout()


signal.signal(signal.SIGALRM, _alarm)


def reference(case, seconds=3):
    """The listed starts by dateutil, or None when it gave no answer in time."""
    zone = UTC if case["zone"] in ("UTC", "DATE") else ZoneInfo(case["zone"])
    start = parse_wall(case["dtstart"]).replace(tzinfo=zone)
    if case["zone"] == "DATE":
        start = start.replace(hour=0, minute=0, second=0)
    ws, we = case["ws"], case["we"]
    # dateutil searches a rule that never matches until the year 9999: end its search the year
    # after the window instead (the module reads this bound at run time).
    datetime.MAXYEAR = datetime.datetime.fromtimestamp(we, UTC).year + 1
    found = []
    inside = 0
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        try:
            rule = rrule.rrulestr(case["rule"], dtstart=start)
        except ValueError:
            return []  # dateutil refuses a rule whose BY values the interval can never reach
        for when in rule:
            t = int(when.timestamp())
            if t > we + 7200:
                break
            found.append(t)
            if ws <= t <= we:
                inside += 1
                # Instants can run back by up to an hour at a daylight-saving gap: go on a little.
                if inside >= LIMIT + 3700:
                    break
    except ValueError:
        return []  # dateutil's own "empty rule" refusals
    except Timeout:
        return None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    kept = sorted(t for t in set(found) if ws <= t <= we)[:LIMIT]
    return [t for t in kept if ws < t < we]


def split_byday(case):
    """For a rule whose BYDAY mixes every-weekday and numbered entries: the two rules with one kind
    each, or None."""
    parts = [p for p in case["rule"].split(";") if p]
    byday = next((p for p in parts if p.startswith("BYDAY=")), None)
    if not byday:
        return None
    days = byday[6:].split(",")
    plain = [d for d in days if len(d) == 2]
    nth = [d for d in days if len(d) > 2]
    if not plain or not nth:
        return None
    rest = [p for p in parts if p != byday]
    return [dict(case, rule=";".join(rest + ["BYDAY=" + ",".join(kind)])) for kind in (plain, nth)]


def deliberate(case, got, want):
    """The deliberate difference a disagreement on this case may be, or None."""
    parts = dict(p.split("=", 1) for p in case["rule"].split(";") if p)
    if any(w.startswith("-") for w in parts.get("BYWEEKNO", "").split(",")) and set(want) <= set(got):
        zone = UTC if case["zone"] in ("UTC", "DATE") else ZoneInfo(case["zone"])
        extra = [datetime.datetime.fromtimestamp(t, zone) for t in set(got) - set(want)]
        if all(d.month == 12 and d.day >= 29 for d in extra):
            return ("BYWEEKNO with a negative week: the last days of December that belong to the next year's "
                    "week 1 are also its week -52 or -53; dateutil does not look there (a TODO in its source)")
    until = parts.get("UNTIL")
    if until and until.endswith("Z"):
        zone = UTC if case["zone"] in ("UTC", "DATE") else ZoneInfo(case["zone"])
        start = parse_wall(case["dtstart"]).replace(tzinfo=zone)
        if case["zone"] == "DATE":
            start = start.replace(hour=0, minute=0, second=0)
        if datetime.datetime.strptime(until, "%Y%m%dT%H%M%SZ").replace(tzinfo=UTC) < start:
            return ("UNTIL before DTSTART: the rule adds no instance and the event keeps its DTSTART, the first "
                    "instance of its set (RFC 5545); dateutil lists nothing")
    halves = split_byday(case)
    if halves:
        if "COUNT" not in parts and "BYSETPOS" not in parts:
            # The union is what RFC 5545 asks for: check it against the two halves dateutil does expand.
            union = [reference(half) for half in halves]
            if None not in union and got == sorted(set(union[0]) | set(union[1]))[:LIMIT]:
                return "BYDAY mixing every-weekday and numbered entries, checked as the union of its two halves"
            return None
        return ("BYDAY mixing every-weekday and numbered entries, with COUNT or BYSETPOS: RFC 5545 takes the "
                "union; dateutil keeps only days that are both")
    if parts.get("FREQ") == "WEEKLY" and "BYSETPOS" in parts:
        return ("WEEKLY with BYSETPOS: positions count from the start of DTSTART's week (RFC 5545); dateutil "
                "counts its first week from DTSTART")
    return None


def table_cases():
    """The rules libical got wrong or stalled on, each in every zone."""
    rows = [
        # BYSETPOS on WEEKLY and DAILY
        ("20240101T090000", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", unix(2024, 1, 1)),
        ("20240101T000000", "FREQ=DAILY;BYHOUR=9,17;BYSETPOS=1", unix(2024, 1, 1)),
        ("20240101T000000", "FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0,30;BYSETPOS=2,-1", unix(2024, 3, 1)),
        # MONTHLY BYSETPOS over days and hours
        ("20240101T060000", "FREQ=MONTHLY;BYDAY=-2MO;BYHOUR=6,9,21;BYSETPOS=1", unix(2024, 1, 1)),
        ("20240101T060000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,17;BYSETPOS=-1", unix(2024, 2, 1)),
        # YEARLY BYMONTHDAY without BYMONTH: every month
        ("20240311T100000", "FREQ=YEARLY;BYMONTHDAY=1", unix(2024, 3, 1)),
        ("20240311T100000", "FREQ=YEARLY;BYMONTHDAY=-1;COUNT=20", unix(2024, 3, 1)),
        # Rules that never match
        ("20240101T090000", "FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3", unix(2024, 1, 1)),
        ("20240101T090000", "FREQ=MONTHLY;BYMONTHDAY=15;BYSETPOS=2", unix(2024, 1, 1)),
        ("20240101T090000", "FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3;COUNT=5", unix(2024, 1, 1)),
        ("20240101T090000", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", unix(2024, 1, 1)),
        ("20240101T090000", "FREQ=HOURLY;INTERVAL=24;BYHOUR=5", unix(2024, 1, 1)),
        # Counted rules from long ago, reaching into the window
        ("20000103T090000", "FREQ=WEEKLY;INTERVAL=2;COUNT=628", unix(2024, 1, 1)),
        ("20100105T090000", "FREQ=DAILY;COUNT=5110;BYDAY=MO,WE,FR", unix(2024, 1, 1)),
        ("20150101T083000", "FREQ=MONTHLY;COUNT=110;BYDAY=2TU,-1FR", unix(2024, 1, 1)),
        # COUNT and INTERVAL beyond 64 bits: no end, and no repeat after DTSTART
        ("20231225T090000", "FREQ=DAILY;COUNT=99999999999999999999", unix(2024, 1, 1)),
        ("20100105T090000", "FREQ=DAILY;COUNT=9223372036854775808;BYDAY=MO,WE,FR", unix(2024, 1, 1)),
        ("20240105T090000", "FREQ=DAILY;INTERVAL=99999999999999999999", unix(2024, 1, 1)),
        ("20240105T090000", "FREQ=SECONDLY;INTERVAL=18446744073709551616", unix(2024, 1, 1)),
        ("20231001T090000", "FREQ=WEEKLY;INTERVAL=9223372036854775807", unix(2024, 1, 1)),
        # Daylight-saving changes in the window
        ("20240301T023000", "FREQ=DAILY", unix(2024, 3, 1)),
        ("20241020T013000", "FREQ=DAILY;COUNT=30", unix(2024, 10, 1)),
        ("20240309T000000", "FREQ=HOURLY;COUNT=100", unix(2024, 3, 9)),
        ("20240330T000000", "FREQ=MINUTELY;INTERVAL=7;BYHOUR=1,2,3", unix(2024, 3, 30)),
        ("20241026T000000", "FREQ=MINUTELY;INTERVAL=13;BYHOUR=0,1,2,3", unix(2024, 10, 26)),
        ("20241102T233000", "FREQ=SECONDLY;INTERVAL=3;BYMINUTE=0,1,59;BYHOUR=0,1,2,3", unix(2024, 11, 2, 12)),
        # Week numbers
        ("20200101T100000", "FREQ=YEARLY;BYWEEKNO=1,-1;BYDAY=MO,SU", unix(2024, 11, 1)),
        ("20200101T100000", "FREQ=YEARLY;BYWEEKNO=1;WKST=SU;BYDAY=SU,SA", unix(2024, 11, 15)),
        ("20200101T100000", "FREQ=YEARLY;BYWEEKNO=52,53", unix(2024, 11, 15)),
    ]
    return [{"zone": z, "dtstart": d, "rule": r, "ws": ws, "we": ws + WINDOW} for d, r, ws in rows for z in ZONES]


WEEKDAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
# Near the daylight-saving changes of 2024 in New York (10 Mar, 3 Nov) and Berlin (31 Mar, 27 Oct).
DST_DAYS = [(2024, 3, 10), (2024, 11, 3), (2024, 3, 31), (2024, 10, 27)]


def sample(rng, values, most):
    return sorted(rng.sample(values, rng.randint(1, min(most, len(values)))))


def len_of(parts, name):
    for p in parts:
        if p.startswith(name + "="):
            return len(p.split("=", 1)[1].split(","))
    return 1


def random_case(rng):
    freq = rng.choice(["YEARLY", "MONTHLY", "WEEKLY", "DAILY", "HOURLY", "MINUTELY", "SECONDLY"])
    parts = [f"FREQ={freq}"]
    sub_daily = freq in ("HOURLY", "MINUTELY", "SECONDLY")
    if rng.random() < 0.6:
        parts.append(f"INTERVAL={rng.choice([1, 2, 3, 4, 5, 7, 10, 13, 25])}")

    near_dst = rng.random() < 0.35
    if near_dst:
        y, mo, d = rng.choice(DST_DAYS)
        anchor = datetime.datetime(y, mo, d) - datetime.timedelta(days=rng.randint(0, 3))
        ws = unix(anchor.year, anchor.month, anchor.day) - rng.randint(0, 2) * 86400
    else:
        ws = unix(2024, 1, 1) + rng.randint(0, 330) * 86400
    span = {"SECONDLY": 3 * 3600, "MINUTELY": 2 * 86400, "HOURLY": 40 * 86400}.get(freq, 5 * 365 * 86400)
    start = ws - rng.randint(0, span) if rng.random() < 0.8 else ws + rng.randint(0, 20 * 86400)
    start_dt = datetime.datetime.fromtimestamp(start, UTC)
    if near_dst and not sub_daily:
        start_dt = start_dt.replace(hour=rng.choice([1, 2, 3]), minute=30, second=0)
    elif not sub_daily:
        start_dt = start_dt.replace(hour=rng.randint(0, 23), minute=rng.choice([0, 15, 30, 45, 59]),
                                    second=rng.choice([0, 0, 0, 30]))
    dtstart = start_dt.strftime("%Y%m%dT%H%M%S")

    # BY parts the frequency allows (RFC 5545's table).
    ordinal_ok = freq in ("MONTHLY", "YEARLY")
    if rng.random() < 0.3:
        parts.append("BYMONTH=" + ",".join(map(str, sample(rng, list(range(1, 13)), 4))))
    weekno = freq == "YEARLY" and rng.random() < 0.2
    if weekno:
        values = sample(rng, list(range(1, 54)) + list(range(-53, 0)), 3)
        parts.append("BYWEEKNO=" + ",".join(map(str, values)))
    if freq in ("YEARLY", "HOURLY", "MINUTELY", "SECONDLY") and rng.random() < 0.2:
        values = sample(rng, list(range(1, 367)) + list(range(-366, 0)), 4)
        parts.append("BYYEARDAY=" + ",".join(map(str, values)))
    if freq != "WEEKLY" and rng.random() < 0.35:
        values = sample(rng, list(range(1, 32)) + list(range(-31, 0)), 4)
        parts.append("BYMONTHDAY=" + ",".join(map(str, values)))
    if rng.random() < 0.45:
        days = []
        for wd in sample(rng, WEEKDAYS, 4):
            if ordinal_ok and not weekno and rng.random() < 0.5:
                most = 5 if freq == "MONTHLY" or any(p.startswith("BYMONTH=") for p in parts) else 53
                n = rng.choice([1, 2, 3, 4, -1, -2, rng.randint(1, most), -rng.randint(1, most)])
                days.append(f"{n}{wd}")
            else:
                days.append(wd)
        parts.append("BYDAY=" + ",".join(days))
    small = sub_daily
    if rng.random() < (0.3 if small else 0.35):
        parts.append("BYHOUR=" + ",".join(map(str, sample(rng, list(range(24)), 4 if small else 3))))
    if rng.random() < (0.3 if small else 0.25):
        parts.append("BYMINUTE=" + ",".join(map(str, sample(rng, list(range(60)), 6 if small else 2))))
    if rng.random() < (0.3 if small else 0.15):
        parts.append("BYSECOND=" + ",".join(map(str, sample(rng, list(range(60)), 6 if small else 2))))
    if len(parts) > 1 and any(p.split("=")[0] not in ("FREQ", "INTERVAL") for p in parts) and rng.random() < 0.3:
        positions = [1, 2, 3, -1, -2, -3, 5, 10, -10]
        if sub_daily:
            # Positions a period's set can hold: a rule that never matches keeps dateutil searching
            # every period until the window's next year.
            size = {"HOURLY": len_of(parts, "BYMINUTE") * len_of(parts, "BYSECOND"),
                    "MINUTELY": len_of(parts, "BYSECOND"), "SECONDLY": 1}[freq]
            positions = [p for p in positions if abs(p) <= size]
        parts.append("BYSETPOS=" + ",".join(map(str, sample(rng, positions, 2))))
    if rng.random() < 0.2:
        parts.append(f"WKST={rng.choice(WEEKDAYS)}")

    end = rng.random()
    if end < 0.12:
        # Counted from long before the window: the instances before it are counted, not walked.
        back = {"SECONDLY": 86400, "MINUTELY": 20 * 86400, "HOURLY": 365 * 86400}.get(freq, 40 * 365 * 86400)
        start_dt = datetime.datetime.fromtimestamp(ws - rng.randint(back // 2, back), UTC)
        dtstart = start_dt.replace(second=0 if sub_daily else start_dt.second).strftime("%Y%m%dT%H%M%S")
        parts.append(f"COUNT={rng.choice([2000, 5000, 20000, 50000])}")
    elif end < 0.3:
        parts.append(f"COUNT={rng.choice([1, 2, 5, 10, 30, 100, 400, 1000, 5000])}")
    elif end < 0.55:
        until = ws + rng.randint(-30 * 86400, WINDOW + 10 * 86400)
        parts.append("UNTIL=" + datetime.datetime.fromtimestamp(until, UTC).strftime("%Y%m%dT%H%M%SZ"))
    rng.shuffle(parts)
    zone = rng.choice(ZONES)
    # Whole-day events: a date DTSTART, rules of a day or longer, no time of day.
    if not sub_daily and rng.random() < 0.15 and not any(p.startswith(("BYHOUR", "BYMINUTE", "BYSECOND")) for p in parts):
        zone = "DATE"
    return {"zone": zone, "dtstart": dtstart, "rule": ";".join(parts), "ws": ws, "we": ws + WINDOW}


def main():
    probe = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20240522
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    rng = random.Random(seed)
    cases = table_cases() + [random_case(rng) for _ in range(count)]
    ours = json.loads(subprocess.run([probe], input=json.dumps(cases), capture_output=True, text=True,
                                     check=True).stdout)
    failures, noted, skipped = [], {}, 0
    slowest = max(ours, key=lambda o: o["micros"])
    for case, got in zip(cases, ours):
        want = reference(case)
        if want is None:
            skipped += 1
            continue
        if got["starts"] == want:
            continue
        kind = deliberate(case, got["starts"], want)
        if kind:
            noted[kind] = noted.get(kind, 0) + 1
            continue
        extra = sorted(set(got["starts"]) - set(want))[:3]
        missing = sorted(set(want) - set(got["starts"]))[:3]
        failures.append(f"{case}: ours {len(got['starts'])}, dateutil {len(want)}; only ours {extra}, "
                        f"only dateutil {missing}")
    print(f"recurrence_check: {len(cases)} cases (seed {seed}), {skipped} without a reference answer in time; "
          f"slowest event {slowest['micros'] / 1000:.1f} ms CPU")
    for kind, n in noted.items():
        print(f"  deliberate ({n}): {kind}")
    for f in failures:
        print("  DIFFERENT " + f)
    if skipped > len(cases) // 50:
        print("recurrence_check: too many cases without a reference answer")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
