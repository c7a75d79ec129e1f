#!/usr/bin/env python3
"""scripts/bench_table.py on results as Google Benchmark writes them: every
"ours" row with each of its references beside it and a ratio, whatever run
options the names carry and whatever units the two were reported in."""
import json, os, subprocess, sys, tempfile, unittest

TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "bench_table.py")


def run(name, real_time, unit="ns", **extra):
    return {"name": name, "run_type": "iteration", "real_time": real_time, "time_unit": unit, **extra}


RESULTS = [
    # Manual time on the reference only, and another unit.
    run("sync_read_codec/ours", 2000.0),
    run("sync_read_codec/reference/manual_time", 4.0, "us"),
    # A fixed iteration count on the reference only.
    run("pet_features/ours", 500.0, "us"),
    run("pet_features/reference/iterations:10/manual_time", 1000.0, "ms"),
    # A second reference, named in place of "reference".
    run("state_read/ours", 7000.0),
    run("state_read/reference", 56000.0),
    run("state_read/simdjson", 3500.0),
    # Arguments after the side, with counters on both.
    run("daemon_hello/ours/clients:1/iterations:1/manual_time", 3.0e8, p50_us=9.0),
    run("daemon_hello/reference/clients:1/iterations:1/manual_time", 2.0e8, p50_us=6.0),
    # A failed run, and a run with nothing beside it.
    run("pet_classify/ours", 0.0, error_occurred=True, error_message="no runtime"),
    run("pet_classify/reference/iterations:10/manual_time", 1000.0, "ms"),
    run("lonely/ours", 1.0),
]


class BenchTable(unittest.TestCase):
    def table(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump({"benchmarks": RESULTS}, f)
        try:
            done = subprocess.run([sys.executable, TABLE, f.name], capture_output=True, text=True,
                                  check=True)
        finally:
            os.unlink(f.name)
        rows = {}
        for line in done.stdout.splitlines()[1:]:
            name, _, rest = line.partition("  ")
            rows[name.strip()] = rest.split()
        return rows, done.stderr

    def test_each_ours_row_has_its_references_and_a_ratio(self):
        rows, _ = self.table()
        cases = {
            "sync_read_codec": "0.50",
            "pet_features": "0.0005",
            "state_read": "0.12",
            "state_read vs simdjson": "2.00",
            "daemon_hello/clients:1": "1.50",
            "daemon_hello/clients:1 [p50_us]": "1.50",
        }
        for name, ratio in cases.items():
            with self.subTest(name=name):
                self.assertIn(name, rows)
                self.assertEqual(rows[name][-1], ratio)

    def test_a_failed_run_shows_its_error_beside_its_reference(self):
        rows, _ = self.table()
        self.assertIn("pet_classify", rows)
        self.assertEqual(rows["pet_classify"][:3], ["error:", "no", "runtime"])
        self.assertEqual(rows["pet_classify"][-1], "-")

    def test_a_run_without_a_reference_is_named(self):
        rows, errors = self.table()
        self.assertNotIn("lonely", rows)
        self.assertIn("lonely", errors)
        self.assertEqual(len([r for r in rows if r.startswith("pet_features")]), 1)


if __name__ == "__main__":
    unittest.main()
