#!/usr/bin/env bash
# Figures of the loopback test: test_pass_ratio_in_process (median wall
# time of a pass with the real clock and interrupts in use, over its 32 ms
# of mandated waits, beside its floor of the same waits with nothing between
# them, in rounds taken in turn), test_passes_per_s_virtual (passes per
# second, virtual clock), refresh_us (one periodic refresh of the idle
# program: both register windows read, nothing changed), refresh_changed_us
# (one in which every line changed and is drawn) and idle_pass_us (one idle
# pass of the event loop, the refresh's share included).
set -euo pipefail
. "$(dirname "$0")/../common/group.sh"
bin=$(built loopback_bench)
json=$("$bin" --benchmark_format=json 2>/dev/null)
python3 - "$json" <<'PY'
import json, sys
data = json.loads(sys.argv[1])
for b in data["benchmarks"]:
    if b["name"].startswith("BM_TestPassRealClock"):
        for key in ("", "_min", "_max"):
            print(f"test_pass_ratio_in_process{key} {b['ratio' + key]:.4f} ratio")
        print(f"test_pass_in_process_floor {b['floor']:.4f} ratio")
        for key in ("", "_min", "_max"):
            print(f"test_pass_in_process_over_floor{key} {b['over_floor' + key]:.4f} ratio")
    elif b["name"].startswith("BM_RegisterRefreshAllChanged"):
        print(f"refresh_changed_us {b['real_time']:.1f} us")
    elif b["name"].startswith("BM_RegisterRefresh"):
        print(f"refresh_us {b['real_time']:.1f} us")
    elif b["name"].startswith("BM_IdlePass"):
        print(f"idle_pass_us {b['real_time']:.3f} us")
    elif b["name"].startswith("BM_TestPassesVirtualClock"):
        print(f"test_passes_per_s_virtual {b['items_per_second']:.0f} passes/s")
PY
