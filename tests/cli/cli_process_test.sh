#!/usr/bin/env bash
# zentrova-cli as processes: nothing a user does at the same time, no signal, crash or full
# disk loses a job, a source or a finished result, and no failure is reported as success.
# Usage: cli_process_test.sh CASE   (ZENTROVA_CLI and AVIGEN name the built programs)
set -u
CLI=${ZENTROVA_CLI:?}
GEN=${AVIGEN:?}
WORK=$(mktemp -d /tmp/zentrova-cli-test.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export ZENTROVA_CONFIG_DIR=$WORK/cfg
export TMPDIR=$WORK/tmp
mkdir -p "$TMPDIR" "$WORK/v"
LIST=$ZENTROVA_CONFIG_DIR/batchJobList.dat
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
differ() { ! cmp -s "$1" "$2"; }
check() { # check "what" command...
    local what=$1; shift
    "$@" || fail "$what"
}
clip() { # clip NAME [avigen options]: a source with video and a tone
    local name=$1; shift
    "$GEN" --size 160x120 --frames 20 --audio 44100:2:16 "$@" "$WORK/v/$name.avi" >/dev/null
}
long_clip() { # a source whose encoding takes long enough to be interrupted (about a second;
    # Motion-JPEG keeps the file small)
    "$GEN" --size 720x576 --frames 500 --fourcc MJPG --audio 44100:2:16:noise "$WORK/v/$1.avi" \
        >/dev/null
}
job_count() { "$CLI" batch list 2>/dev/null | tail -n +2 | grep -c . ; }
status_of() { "$CLI" batch list 2>/dev/null | awk -v n="$1" '$1 == n { print $3 }'; }
temporaries() { ls -A "$TMPDIR"; ls -A "$WORK/v" | grep '\.part$'; }
wait_for() { # wait_for SECONDS command...: polls until the command holds
    local end=$((SECONDS + $1)); shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.05
    done
}
has_temporary() { [ -n "$(ls -A "$TMPDIR")" ]; }
job1_done() { [ "$(status_of 1)" = Done ]; }

case_parallel_add() {
    local n=20 i
    for i in $(seq 1 $n); do clip "s$i"; done
    for i in $(seq 1 $n); do "$CLI" batch add "$WORK/v/s$i.avi" >/dev/null 2>&1 & done
    wait
    check "$n parallel adds give $n jobs (got $(job_count))" [ "$(job_count)" -eq $n ]
    check "every job has its own target" \
        [ "$("$CLI" batch list | awk 'NR > 1 { print $NF }' | sort -u | wc -l)" -eq $n ]
}

case_add_during_run() {
    long_clip long
    clip late
    "$CLI" batch add "$WORK/v/long.avi" >/dev/null 2>&1
    "$CLI" batch run >/dev/null 2>&1 &
    local run=$!
    wait_for 20 has_temporary || fail "the run did not start"
    check "add while running" "$CLI" batch add "$WORK/v/late.avi"
    wait $run
    check "the added job is still there" [ "$(job_count)" -eq 2 ]
    check "the added job ran in the same batch" [ "$(status_of 2)" = Done ]
    check "the first job is done" [ "$(status_of 1)" = Done ]
}

case_two_runs() {
    long_clip long
    "$CLI" batch add "$WORK/v/long.avi" >/dev/null 2>&1
    "$CLI" batch run >/dev/null 2>&1 &
    local run=$!
    wait_for 20 has_temporary || fail "the run did not start"
    local out status
    out=$("$CLI" batch run 2>&1)
    status=$?
    check "a second run of the same list is refused" [ $status -ne 0 ]
    check "the refusal says why ($out)" grep -q "being encoded by another process" <<<"$out"
    wait $run
    check "the first run finishes the job" [ "$(status_of 1)" = Done ]
    check "after the first run a run may start again" "$CLI" batch run
}

# Exported lines run by GNU parallel make the files `batch run` makes, and import marks the
# jobs Done; names with spaces and quotes survive the shell.
case_export_parallel() {
    command -v parallel >/dev/null || { fail "GNU parallel is not installed"; return; }
    clip "a b"
    clip "it's" --size 352x240 --rate 30000/1001
    clip plain
    "$CLI" batch add "$WORK/v/a b.avi" --preset mpeg1-auto --audio-kbps 192 >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/it's.avi" --preset vcd >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/plain.avi" --preset mpeg2-hp-ml --chroma 422 --aspect 16:9 \
        --video-only >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/plain.avi" -o "$WORK/v/plain dvd.mpg" --preset dvd --no-vbr \
        --fps 25 >/dev/null 2>&1
    local lines
    lines=$("$CLI" batch export 2>/dev/null) || fail "export failed"
    check "one line per waiting job" [ "$(grep -c . <<<"$lines")" -eq 4 ]
    mkdir -p "$WORK/bin"
    ln -sf "$CLI" "$WORK/bin/zentrova-cli"
    PATH="$WORK/bin:$PATH" parallel --will-cite -j2 --halt now,fail=1 >/dev/null 2>&1 <<<"$lines" ||
        fail "a line failed under parallel"
    mkdir -p "$WORK/parallel"
    local f
    for f in "$WORK"/v/*.mpg; do mv "$f" "$WORK/parallel/"; done
    "$CLI" batch import | grep -q "0 jobs marked Done, 4 still waiting" ||
        fail "import marked jobs without targets"
    "$CLI" batch run >/dev/null 2>&1 || fail "batch run failed"
    for f in "$WORK"/parallel/*.mpg; do
        check "$(basename "$f"): same bytes from parallel and batch run" \
            cmp -s "$f" "$WORK/v/$(basename "$f")"
    done
    check "four targets" [ "$(ls "$WORK"/parallel/*.mpg | wc -l)" -eq 4 ]
    # Results made elsewhere: import marks the jobs Done.
    rm -f "$LIST"
    "$CLI" batch add "$WORK/v/plain.avi" -o "$WORK/v/elsewhere.mpg" >/dev/null 2>&1
    cp "$WORK/v/plain.mpg" "$WORK/v/elsewhere.mpg"
    check "import marks the finished job Done" "$CLI" batch import
    check "the job is Done" [ "$(status_of 1)" = Done ]
    check "nothing left to export" [ -z "$("$CLI" batch export 2>/dev/null)" ]
}

case_damaged_list() {
    clip a; clip b
    "$CLI" batch add "$WORK/v/a.avi" >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/b.avi" >/dev/null 2>&1
    cp "$LIST" "$WORK/whole"
    printf x >>"$LIST"
    local out
    out=$("$CLI" batch list 2>&1)
    check "the damage is reported" grep -q "is damaged" <<<"$out"
    check "the copy is named" grep -q "batchJobList.dat.damaged-" <<<"$out"
    check "both readable jobs stay" [ "$(job_count)" -eq 2 ]
    local copy
    copy=$(ls "$ZENTROVA_CONFIG_DIR" | grep damaged- | head -1)
    check "the damaged file is kept as it was" cmp -s <(cat "$WORK/whole"; printf x) \
        "$ZENTROVA_CONFIG_DIR/$copy"
    head -c 1159 "$WORK/whole" >"$LIST"  # one byte short
    check "a short list keeps its whole records" [ "$(job_count 2>/dev/null)" -eq 1 ]
}

case_missing_source() {
    clip a; clip b
    "$CLI" batch add "$WORK/v/a.avi" >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/b.avi" >/dev/null 2>&1
    mv "$WORK/v/a.avi" "$WORK/away.avi"
    local out
    out=$("$CLI" batch list 2>&1)
    check "the missing source is said" grep -q "The source of job 1 is missing" <<<"$out"
    check "shown as missing" [ "$(status_of 1)" = Missing ]
    check "the run ends well" "$CLI" batch run >/dev/null 2>&1
    check "the job stays waiting" [ "$(status_of 1)" = Missing ]
    check "the other job ran" [ "$(status_of 2)" = Done ]
    mv "$WORK/away.avi" "$WORK/v/a.avi"
    check "the job is waiting again" [ "$(status_of 1)" = Waiting ]
    "$CLI" batch run >/dev/null 2>&1
    check "and runs once the source is back" [ "$(status_of 1)" = Done ]
    check "both jobs are kept" [ "$(job_count)" -eq 2 ]
}

case_parallel_encodes() {
    clip a --flash 5; clip b --audio 44100:2:16:sweep
    (cd "$WORK/v" && "$CLI" encode a.avi -o solo_a.mpg >/dev/null 2>&1)
    (cd "$WORK/v" && "$CLI" encode b.avi -o solo_b.mpg >/dev/null 2>&1)
    local i
    for i in 1 2 3; do
        (cd "$WORK/v" && "$CLI" encode a.avi -o "par_a$i.mpg" >/dev/null 2>&1) &
        (cd "$WORK/v" && "$CLI" encode b.avi -o "par_b$i.mpg" >/dev/null 2>&1) &
    done
    wait
    for i in 1 2 3; do
        check "parallel a$i equals the solo encode" cmp -s "$WORK/v/solo_a.mpg" "$WORK/v/par_a$i.mpg"
        check "parallel b$i equals the solo encode" cmp -s "$WORK/v/solo_b.mpg" "$WORK/v/par_b$i.mpg"
    done
    check "the two clips differ" differ "$WORK/v/solo_a.mpg" "$WORK/v/solo_b.mpg"
    check "no temporary is left" [ -z "$(temporaries)" ]
    # The same clip gives the same bytes alone and after another job.
    "$CLI" batch add "$WORK/v/b.avi" -o "$WORK/v/batch_b.mpg" >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/a.avi" -o "$WORK/v/batch_a.mpg" >/dev/null 2>&1
    "$CLI" batch run >/dev/null 2>&1
    check "a after b equals a alone" cmp -s "$WORK/v/solo_a.mpg" "$WORK/v/batch_a.mpg"
}

case_target_is_source() {
    clip a; clip b
    cp "$WORK/v/a.avi" "$WORK/a.copy"
    (cd "$WORK/v" && "$CLI" encode -o a.avi a.avi --yes >"$WORK/out" 2>&1)
    check "encode onto its own source fails" [ $? -ne 0 ]
    check "with a clear message" grep -q "is the job's own source file" "$WORK/out"
    check "the source is untouched" cmp -s "$WORK/v/a.avi" "$WORK/a.copy"
    "$CLI" batch add "$WORK/v/a.avi" >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/b.avi" >/dev/null 2>&1
    "$CLI" batch edit 2 -o "$WORK/v/a.mpg" --yes >"$WORK/out" 2>&1
    check "an edit onto another job's target fails" [ $? -ne 0 ]
    check "naming that job" grep -q "is already the target of job 1" "$WORK/out"
    "$CLI" batch edit 2 -o "$WORK/v/a.avi" --yes >/dev/null 2>&1
    check "an edit onto another job's source fails" [ $? -ne 0 ]
    "$CLI" batch run >/dev/null 2>&1
    check "each job ran once into its own file" [ -s "$WORK/v/a.mpg" ] && [ -s "$WORK/v/b.mpg" ]
    check "the source is still untouched" cmp -s "$WORK/v/a.avi" "$WORK/a.copy"
}

case_disk_full() {
    clip big
    "$GEN" --size 64x48 --frames 3 "$WORK/v/small.avi" >/dev/null
    "$CLI" batch add "$WORK/v/big.avi" >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/small.avi" >/dev/null 2>&1
    # Files may grow to 24 KiB: the big job's streams cannot be written, the small job's can.
    (trap '' XFSZ; ulimit -f 24; exec "$CLI" batch run) >"$WORK/out" 2>&1
    local code=$?
    check "the batch reports the failure in its exit code" [ $code -eq 1 ]
    check "the failure names the reason" grep -q "File too large" "$WORK/out"
    check "and the target" grep -q "$WORK/v/big.mpg" "$WORK/out"
    check "no target is left under its name" [ ! -e "$WORK/v/big.mpg" ]
    check "the failed job is marked Skip" [ "$(status_of 1)" = Skip ]
    check "the batch went on" [ "$(status_of 2)" = Done ]
    check "the next job's target is there" [ -s "$WORK/v/small.mpg" ]
    check "a log line says so" grep -q "Encoding failed, job marked Skip" "$WORK/out"
    check "no temporary is left" [ -z "$(temporaries)" ]
}

# One interrupted run: SIGNAL sent COUNT times once a temporary exists.
interrupt_run() {
    local signal=$1 count=$2
    rm -f "$LIST"
    "$CLI" batch add "$WORK/v/long.avi" >/dev/null 2>&1
    "$CLI" batch run >/dev/null 2>"$WORK/err" &
    local run=$!
    wait_for 20 has_temporary || fail "SIG$signal: the run did not start"
    local k
    for k in $(seq 1 "$count"); do kill -s "$signal" $run; sleep 0.02; done
    wait $run
    local code=$?
    check "SIG$signal x$count: exit code 130 (got $code)" [ $code -eq 130 ]
    check "SIG$signal x$count: no temporary left ($(temporaries | tr '\n' ' '))" [ -z "$(temporaries)" ]
    check "SIG$signal x$count: no partial target" [ ! -e "$WORK/v/long.mpg" ]
    check "SIG$signal x$count: the job is still waiting" [ "$(status_of 1)" = Waiting ]
}

case_signals() {
    long_clip long
    local s
    for s in INT TERM HUP PIPE; do interrupt_run $s 1; done
}

case_second_interrupt() {
    long_clip long
    interrupt_run INT 2
}

case_closed_pipe() {
    long_clip long
    "$CLI" batch add "$WORK/v/long.avi" >/dev/null 2>&1
    "$CLI" batch run 2>"$WORK/err" | head -1 >/dev/null
    local code=${PIPESTATUS[0]}
    check "a closed output stops the run (exit $code)" [ "$code" -eq 130 ]
    check "no temporary left" [ -z "$(temporaries)" ]
    check "the job is still waiting" [ "$(status_of 1)" = Waiting ]
}

# kill -9 during a batch of three jobs. WHEN is "done" (once job 1 is Done) or "random"
# (some time after job 1's target appeared). Prints "LOST REPEATED": jobs gone from the
# list, Done without their target, or a stray list file; and finished targets whose job is
# still waiting (killed between the rename of the target and the save of its status: the
# job runs again, nothing is lost).
kill_once() {
    local when=$1
    rm -f "$LIST" "$WORK"/v/*.mpg
    "$CLI" batch add "$WORK/v/k1.avi" >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/k2.avi" >/dev/null 2>&1
    "$CLI" batch add "$WORK/v/k3.avi" >/dev/null 2>&1
    "$CLI" batch run >/dev/null 2>&1 &
    local run=$!
    if [ "$when" = done ]; then
        wait_for 30 job1_done
    else
        wait_for 30 test -e "$WORK/v/k1.mpg"
        sleep 0.$((RANDOM % 10))
    fi
    kill -9 $run 2>/dev/null
    wait $run 2>/dev/null
    local lost=0 repeated=0 n count
    count=$(job_count)
    [ "$count" -eq 3 ] || lost=$((lost + 3 - count))
    for n in 1 2 3; do
        if [ -e "$WORK/v/k$n.mpg" ] && [ "$(status_of $n)" != Done ]; then repeated=$((repeated + 1)); fi
        if [ "$(status_of $n)" = Done ] && [ ! -e "$WORK/v/k$n.mpg" ]; then lost=$((lost + 1)); fi
    done
    # The next access removes what a killed writer left; nothing else may stay.
    "$CLI" batch list >/dev/null 2>&1
    if ls "$ZENTROVA_CONFIG_DIR" | grep -qv -e '^batchJobList.dat$' -e '^batchJobList.dat.lock$' \
        -e '^batchJobList.dat.run.lock$'; then
        lost=$((lost + 1))
    fi
    echo "$lost $repeated"
}

case_kill_during_batch() {
    "$GEN" --size 352x288 --frames 120 --audio 44100:2:16 "$WORK/v/k1.avi" >/dev/null
    # The kill must land while job 2 runs: a short second job may finish between the poll
    # that sees job 1 Done and the kill, and its target, put in place just before its status
    # is saved, would count as a job run twice.
    long_clip k2
    cp "$WORK/v/k1.avi" "$WORK/v/k3.avi"
    local outcome
    outcome=$(kill_once done)
    check "kill -9: finished jobs stay Done, nothing lost ($outcome)" [ "$outcome" = "0 0" ]
    "$CLI" batch run >/dev/null 2>&1
    check "the rerun finishes the rest" [ "$(status_of 3)" = Done ]
    check "each job ran into its own file" [ -s "$WORK/v/k2.mpg" ]
}

parallel_add_once() { # parallel_add_once N: returns the jobs lost
    local n=$1 i
    rm -f "$LIST"
    for i in $(seq 1 "$n"); do "$CLI" batch add "$WORK/v/s$i.avi" >/dev/null 2>&1 & done
    wait
    echo $((n - $(job_count)))
}

case_reliability() {
    local tries=${ZENTROVA_RELIABILITY_TRIES:-50} t lost kill_lost=0 add_lost=0 repeated=0 rep
    "$GEN" --size 352x288 --frames 120 --audio 44100:2:16 "$WORK/v/k1.avi" >/dev/null
    cp "$WORK/v/k1.avi" "$WORK/v/k2.avi"
    cp "$WORK/v/k1.avi" "$WORK/v/k3.avi"
    for t in $(seq 1 20); do clip "s$t"; done
    for t in $(seq 1 "$tries"); do
        read -r lost rep <<<"$(kill_once random)"
        kill_lost=$((kill_lost + lost))
        repeated=$((repeated + rep))
        lost=$(parallel_add_once 20)
        add_lost=$((add_lost + lost))
    done
    echo "kill -9 during a batch: $tries tries, jobs lost: $kill_lost," \
        "finished targets whose job runs again: $repeated"
    echo "20 parallel adds: $tries tries ($((tries * 20)) adds), jobs lost: $add_lost"
    check "no job lost" [ $((kill_lost + add_lost)) -eq 0 ]
}

"case_$1"
[ $failures -eq 0 ] && echo "PASS: $1"
exit $((failures > 0))
