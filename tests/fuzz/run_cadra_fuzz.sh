#!/usr/bin/env bash
# Runs the learning-service reader fuzz target briefly, built with clang (the main build is gcc) by
# the build or, when the build did not, here first. Usage: run_cadra_fuzz.sh <source dir> <work dir>
# <seconds|build>. Exit 77 (skipped) without clang.
set -euo pipefail
src="$1"; work="$2"; seconds="${3:-20}"
CXX="$(command -v clang++ || true)"
if [ -z "$CXX" ]; then echo "clang++ not found: fuzz test skipped"; exit 77; fi
if ! pkg-config --exists Qt6Core; then echo "Qt6Core not found by pkg-config: fuzz test skipped"; exit 77; fi
mkdir -p "$work/corpus"
c="$src/src/cadra"
source "$(dirname "$0")/fuzz_build.sh"
fuzz_target "$work/cadra_reply_fuzz" "Qt6Core" \
  "$src/tests/fuzz/cadra_reply_fuzz.cpp" "$c/cadra_exception.cpp" "$c/json_fields.cpp" "$c/inline_html.cpp" "$c/cadra_account_models.cpp" "$c/cadra_plan_models.cpp" "$c/cadra_catalog_models.cpp" "$c/cadra_question_models.cpp" "$c/cadra_lesson_models.cpp" "$c/cadra_notification_models.cpp"
# Seeds: pieces of the fake's fixtures, and replies of the shapes its student model computes.
python3 - "$src/tests/support/fake_cadra/fixtures/seed.json" "$work/corpus" <<'PY'
import json, sys
seed = json.load(open(sys.argv[1]))
block = {"kind": "new", "title": "Average speed", "estMins": 25, "topicId": 1103, "partial": False,
         "fromMiss": False, "done": True}
dashboard = {"courseId": 11, "examType": "NEET", "level": "intermediate", "examDate": "2027-05-02",
             "daysToExam": 136, "completed": 3, "total": 32,
             "subjects": [{"subject": "Physics", "completed": 2, "total": 13}],
             "levels": [{"subject": "Physics", "level": "intermediate"}],
             "today": [{"itemId": 1103, "title": "Average speed", "type": "lesson", "estMins": 25, "done": True}]}
plan = {"id": 4001, "examDate": "2027-05-02", "newMaterialEnds": "2027-03-29", "runwayDays": 136,
        "revisionReserveDays": 34, "weeklyTargetTopics": 3, "scheduledTopics": 29, "unscheduledTopics": 0,
        "days": [{"date": "2026-12-17", "budgetMins": 60, "status": "planned", "phase": 1, "blocks": [block]}],
        "declaredTopics": 0}
review = {"weekOf": "2026-12-14", "weekEnd": "2026-12-20", "plannedTopics": 4, "doneTopics": 3,
          "plannedMins": 420, "plannedDays": 6, "activeDays": 5, "observation": "You kept going.",
          "observationTone": "good", "bySubject": [{"subject": "Physics", "planned": 2, "done": 2}],
          "wentStale": [], "gotSolid": [], "notes": [], "sureAndWrong": [], "unsureAndRight": [],
          "suggestedInstruction": "", "partialWeek": True, "empty": False}
picks = {"goal": seed["goals"][0], "dashboard": dashboard, "plan": plan,
         "review": review, "paper": seed["papers"][0], "attempt": seed["attempts"][0],
         "item": seed["lessons"]["501"]["item"], "track": seed["lessons"]["501"]["track"]}
for name, value in picks.items():
    open(f"{sys.argv[2]}/seed-{name}", "w").write(json.dumps(value))
PY
ASAN_OPTIONS=detect_leaks=1 "$work/cadra_reply_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 \
  -malloc_limit_mb=256 -print_final_stats=1 "$work/corpus"
