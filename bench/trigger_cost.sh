#!/usr/bin/env bash
# What the change triggers cost a desk's orders on a server: the order unit of order_unit.sql
# run by N clients with pgbench on a library with its change triggers disabled ("none"), on,
# told after the commit as the program tells them ("after"), and on, notifying inside the
# unit as any other writer's statements do ("inside"), alternating ROUNDS times per N, beside
# pgbench's own TPC-B at the same N.
#
#   bench/trigger_cost.sh LIBRARY PGBENCH_DB [SECONDS] [ROUNDS] [N...]
#     LIBRARY: connection string of a library database on the server (library-db copy of a
#     generated library); PGBENCH_DB: a database `pgbench -i` filled; SECONDS per run (15),
#     ROUNDS (2), N (1 8 32). The triggers are enabled again at the end.
set -euo pipefail
library=$1
tpcb=$2
seconds=${3:-15}
rounds=${4:-2}
shift $(($# < 4 ? $# : 4))
clients=("$@")
[ ${#clients[@]} -gt 0 ] || clients=(1 8 32)
here=$(cd "$(dirname "$0")" && pwd)
count() { psql "$library" -Atc "$1"; }
orders=$(count 'select max("Код_заказа") from "Заказы_книг"')
bindings=$(count 'select max("Код_номера_переплета") from "Переплеты"')
readers=$(count 'select max("Код_читателя") from "Читатели"')
triggers() { # enable|disable every change trigger
    psql "$library" -qAtc "select format('ALTER TABLE %s %s TRIGGER %I;', tgrelid::regclass, '$1', tgname)
                           from pg_trigger where tgname like '%\\_changed' and not tgisinternal" | psql "$library" -q
}
enabled() { count "select count(*) from pg_trigger where tgname like '%\\_changed' and tgenabled <> 'D'"; }
trap 'triggers enable' EXIT
tps() { sed -n 's/^tps = \([0-9.]*\).*/\1/p' | head -1; }
lat() { sed -n 's/^latency average = \([0-9.]*\) ms/\1/p' | head -1; }
printf '%-4s %-12s %10s %12s\n' N run tps latency_ms
for n in "${clients[@]}"; do
    for r in $(seq "$rounds"); do
        for what in none after inside; do
            [ "$what" = none ] && triggers disable || triggers enable
            out=$(pgbench -n -c "$n" -j "$(( n < 8 ? n : 8 ))" -T "$seconds" -f "$here/order_unit.sql" \
                  -D tell="$([ "$what" = after ] && echo 1 || echo 0)" \
                  -D orders="$orders" -D bindings="$bindings" -D readers="$readers" "$library" 2>&1)
            printf '%-4s %-12s %10s %12s  (%s change triggers on)\n' "$n" "orders $what" "$(tps <<<"$out")" \
                "$(lat <<<"$out")" "$(enabled)"
        done
        out=$(pgbench -n -c "$n" -j "$(( n < 8 ? n : 8 ))" -T "$seconds" "$tpcb" 2>&1)
        printf '%-4s %-12s %10s %12s\n' "$n" "tpc-b" "$(tps <<<"$out")" "$(lat <<<"$out")"
    done
done
