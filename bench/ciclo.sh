#!/usr/bin/env bash
# The whole cycle under load: N copies of an example invoice queued in an ERP database
# (seeded in one transaction), one `zebnfe --ciclo-unico` against the simulator answering
# after LATENCIA ms. Reports documents per second, CPU per document (user + system of the
# zebnfe process), disk syncs per document (fsync + fdatasync, when strace is installed)
# and peak RSS, and checks that the simulator saw each key exactly once.
# Usage: bench/ciclo.sh [N] [LATENCIA_MS] [sqlite|postgresql] [ENVIO_PARALELO]
#   (after scripts/setup; defaults 50 0 sqlite 1). SYNCS=0 skips strace (it slows the run).
# FORA_DO_AR=1: first one cycle with the authorizer refusing connections (the simulator
# stopped), timed, then the simulator back on the same port for the measured cycle.
# PG_ESTATISTICAS=1 (postgresql): the statements that took the server's time, from
# pg_stat_statements, after the measured cycle (PG_LINHAS of them, 15 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
N="${1:-50}"
LATENCIA="${2:-0}"
BANCO="${3:-sqlite}"
PARALELO="${4:-1}"
. scripts/demo-comum.sh
D="$(mktemp -d)"
SIM= PGPID=
parar() {
  [ -n "$SIM" ] && kill "$SIM" 2>/dev/null || true
  [ -n "$PGPID" ] && kill "$PGPID" 2>/dev/null && wait "$PGPID" 2>/dev/null || true
  if [ "${MANTER:-0}" = 1 ]; then echo "pasta mantida: $D"; else rm -rf "$D"; fi
}
trap parar EXIT
preparar_instancia "$D"
chmod 755 "$D"

# The copies of 1006: every table with a numord column gets the rows of 1006 once per
# copy, under numord 20000 + i (and nnf 5000 + i), one statement per table.
SEMENTE="$D/semente.sql"
case "$BANCO" in
  sqlite)
    cat data/erp-sqlite.sql data/documentos-exemplo-sqlite.sql | sqlite3 "$D/erp.db"
    {
      echo "BEGIN;"
      echo "CREATE TEMP TABLE s(i INTEGER PRIMARY KEY);"
      echo "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < $N) INSERT INTO s SELECT i FROM r;"
      sqlite3 "$D/erp.db" "SELECT m.name, (SELECT group_concat(CASE WHEN lower(c2.name) = 'numord' THEN '20000 + s.i'
          WHEN lower(c2.name) = 'nnf' AND m.name = 'dadosnotanfe' THEN '5000 + s.i' ELSE 'x.' || c2.name END, ', ')
          FROM pragma_table_info(m.name) c2) FROM sqlite_master m JOIN pragma_table_info(m.name) c
          WHERE m.type = 'table' AND lower(c.name) = 'numord' AND m.name NOT IN ('filanfe', 'complementonfsaida')" |
        while IFS='|' read -r t colunas; do
          echo "INSERT INTO $t SELECT $colunas FROM $t x, s WHERE x.numord = 1006;"
        done
      echo "INSERT INTO complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) SELECT 20000 + i, '1', 0, 0 FROM s;"
      echo "INSERT INTO filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe)
            SELECT 20000 + i, 'S', '01', '1', '', datetime('now', 'localtime') FROM s;"
      echo "COMMIT;"
    } > "$SEMENTE"
    sqlite3 "$D/erp.db" < "$SEMENTE"
    SQL() { sqlite3 "$D/erp.db" "$1"; }
    INI_BANCO="Tipo=2
DataBase=$D/erp.db"
    ;;
  postgresql)
    PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
    PGPORTA=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    PGSENHA=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    mkdir -p "$D/pg"
    echo "$PGSENHA" > "$D/pg/senha"
    COMO=()
    if [ "$(id -u)" = 0 ]; then chown -R postgres "$D/pg"; COMO=(runuser -u postgres --); fi
    PG_EXTRA=()
    [ "${PG_ESTATISTICAS:-0}" = 1 ] && PG_EXTRA=(-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track_planning=on)
    "${COMO[@]}" "$PGBIN/initdb" -D "$D/pg/dados" -U zeb --pwfile="$D/pg/senha" -A scram-sha-256 >/dev/null
    # Durable as a production server: fsync stays on.
    "${COMO[@]}" "$PGBIN/postgres" -D "$D/pg/dados" -p "$PGPORTA" -c listen_addresses=127.0.0.1 \
      -c unix_socket_directories= -c max_connections=200 "${PG_EXTRA[@]}" > "$D/pg/log" 2>&1 &
    PGPID=$!
    export PGPASSWORD="$PGSENHA"
    P=(psql -h 127.0.0.1 -p "$PGPORTA" -U zeb -v ON_ERROR_STOP=1 -q -X)
    for _ in $(seq 100); do "${P[@]}" -d postgres -c 'select 1' >/dev/null 2>&1 && break; sleep 0.2; done
    "${P[@]}" -d postgres -c 'create database erp' >/dev/null
    "${P[@]}" -d erp -f data/erp-postgresql.sql >/dev/null
    [ "${PG_ESTATISTICAS:-0}" = 1 ] && "${P[@]}" -d erp -c 'create extension pg_stat_statements' >/dev/null
    "${P[@]}" -d erp -f data/documentos-exemplo-sqlite.sql >/dev/null
    {
      echo "BEGIN;"
      "${P[@]}" -d erp -At -c "SELECT table_name FROM information_schema.columns WHERE table_schema = 'public'
          AND column_name = 'numord' AND table_name NOT IN ('filanfe', 'complementonfsaida')
          AND table_name IN (SELECT table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE')" |
        while read -r t; do
          extra=""
          [ "$t" = dadosnotanfe ] && extra=", 'nnf', 5000 + i"
          echo "INSERT INTO $t SELECT (jsonb_populate_record(NULL::$t, to_jsonb(x) || jsonb_build_object('numord', 20000 + i$extra))).*
                FROM $t x, generate_series(1, $N) i WHERE x.numord = 1006;"
        done
      echo "INSERT INTO complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) SELECT 20000 + i, '1', 0, 0 FROM generate_series(1, $N) i;"
      echo "INSERT INTO filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe)
            SELECT 20000 + i, 'S', '01', '1', '', now() FROM generate_series(1, $N) i;"
      echo "COMMIT; ANALYZE;"
    } > "$SEMENTE"
    "${P[@]}" -d erp -f "$SEMENTE" >/dev/null
    SQL() { "${P[@]}" -d erp -At -c "$1"; }
    INI_BANCO="Tipo=3
Servidor=127.0.0.1:$PGPORTA
DataBase=erp
Usuario=zeb
Senha=$(printf %s "$PGSENHA" | rev | base64 -w0)"
    ;;
  *) echo "banco: sqlite ou postgresql" >&2; exit 2 ;;
esac
# The example correction letter stays out of the figures.
SQL "delete from CARTACORRECAO" >/dev/null

build/zebnfe-sefaz-sim --pasta "$D/sefaz" --porta 0 --cnpj 12345678000195 --latencia "$LATENCIA" \
  --limite-consultas 0 > "$D/sefaz/sim.log" 2>&1 &
SIM=$!
for _ in $(seq 100); do [ -s "$D/sefaz/porta" ] && break; sleep 0.1; done
# A loaded test machine must not pass for an authorizer that is down.
BANCO_INI="$INI_BANCO" escrever_ini "$D" "Timeout=30
EnvioParalelo=$PARALELO"

# CPU and peak RSS of the zebnfe process alone (getrusage of its children).
MEDIR=(python3 -c '
import resource, subprocess, sys
rc = subprocess.call(sys.argv[2:])
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%f %d %d\n" % (r.ru_utime + r.ru_stime, r.ru_maxrss, rc))
' "$D/uso")
ZEB=(build/zebnfe --config "$D/zebnfe.ini" --ciclo-unico)
if [ "${FORA_DO_AR:-0}" = 1 ]; then
  porta=$(cat "$D/sefaz/porta")
  kill $SIM; wait $SIM 2>/dev/null || true
  inicio=$(date +%s.%N)
  "${ZEB[@]}"
  fim=$(date +%s.%N)
  na_fila=$(SQL "SELECT count(*) FROM filanfe WHERE situacaonfe = '1' AND numord > 20000")
  awk -v n="$N" -v f="$na_fila" -v a="$inicio" -v b="$fim" 'BEGIN { printf "autorizador fora do ar: ciclo de %d documentos em %.2f s; %d ficaram na fila intactos\n", n, b - a, f }'
  grep -a 'fora do ar' "$D/zebnfeGeral.txt" | iconv -f latin1 -t utf-8 || true
  rm -f "$D/sefaz/porta"
  build/zebnfe-sefaz-sim --pasta "$D/sefaz" --porta "$porta" --cnpj 12345678000195 --latencia "$LATENCIA" \
    --limite-consultas 0 >> "$D/sefaz/sim.log" 2>&1 &
  SIM=$!
  for _ in $(seq 100); do [ -s "$D/sefaz/porta" ] && break; sleep 0.1; done
fi
# CPU of the simulator (user + system, clock ticks) around the measured run; of the
# PostgreSQL server, its own plus its backends' (reaped when their connection ends).
cpu_sim() { awk '{ print $14 + $15 }' "/proc/$SIM/stat"; }
cpu_pg() {
  if [ -n "$PGPID" ]; then awk '{ print $14 + $15 + $16 + $17 }' "/proc/$(head -1 "$D/pg/dados/postmaster.pid")/stat"
  else echo 0; fi
}
sim0=$(cpu_sim)
pg0=$(cpu_pg)
[ "$BANCO" = postgresql ] && [ "${PG_ESTATISTICAS:-0}" = 1 ] && SQL "SELECT pg_stat_statements_reset()" >/dev/null
# This machine's speed at the moment (one RSA-2048 signature), so that runs at different
# moments can be compared: a VM's CPU may slow down by a third with no load of its own.
rsa_us() { openssl speed -seconds 1 -mr rsa2048 2>/dev/null | awk -F: '/^\+F2:/ { printf "%.0f", 1e6 / $4 }'; }
rsa0=$(rsa_us)
carga0=$(cut -d' ' -f1-3 /proc/loadavg)
inicio=$(date +%s.%N)
# PERFIL="perf record -o /tmp/ciclo.perf" profiles the measured run.
"${MEDIR[@]}" ${PERFIL:-} "${ZEB[@]}"
fim=$(date +%s.%N)
sim1=$(cpu_sim)
sleep 1  # the backends of the closed connections end
pg1=$(cpu_pg)
rsa1=$(rsa_us)
read -r cpu rss rc < "$D/uso"
ok=$(SQL "SELECT count(*) FROM filaretornonfe WHERE situacaonfe = '6' AND numord > 20000")
# Keys the simulator saw more than once (authorization requests).
repetidas=$(sqlite3 "$D/sefaz/sefaz-sim.sqlite" "SELECT count(*) FROM (SELECT chave FROM requisicoes_por_chave
  WHERE servico LIKE '%Autorizacao%' GROUP BY chave HAVING sum(quantidade) > 1)" 2>/dev/null || echo "?")
awk -v n="$ok" -v N="$N" -v a="$inicio" -v b="$fim" -v cpu="$cpu" -v rss="$rss" -v rc="$rc" -v rep="$repetidas" \
  -v lat="$LATENCIA" -v banco="$BANCO" -v par="$PARALELO" -v sim="$(( sim1 - sim0 ))" -v pg="$(( pg1 - pg0 ))" -v hz="$(getconf CLK_TCK)" \
  -v carga="$carga0 / $(cut -d' ' -f1-3 /proc/loadavg)" -v rsa0="$rsa0" -v rsa1="$rsa1" 'BEGIN {
  s = b - a; if (n == 0) n = 1e-9
  printf "%s, latência %d ms, EnvioParalelo %d: %d de %d autorizados em %.2f s (saída %d)\n", banco, lat, par, n, N, s, rc
  printf "  documentos/s %.1f | CPU ms/documento %.2f | RSS máximo %.1f MB | chaves enviadas mais de uma vez: %s\n",
    n / s, 1000 * cpu / n, rss / 1024, rep
  printf "  CPU ms/documento do simulador %.2f | carga da máquina no início / ao fim %s\n", 1000 * sim / hz / n, carga
  printf "  uma assinatura RSA-2048 nesta máquina: %s µs antes, %s µs depois\n", rsa0, rsa1
  if (banco == "postgresql") printf "  CPU ms/documento do servidor PostgreSQL %.2f\n", 1000 * pg / hz / n
}'
if [ "$BANCO" = postgresql ] && [ "${PG_ESTATISTICAS:-0}" = 1 ]; then
  SQL "SELECT 'instruções por documento ' || round(sum(calls)::numeric / $N, 1) || ', ms por documento ' ||
       round(sum(total_exec_time + total_plan_time)::numeric / $N, 2) FROM pg_stat_statements"
  SQL "SELECT round((total_exec_time + total_plan_time)::numeric / $N, 3) AS ms_por_doc, calls, left(regexp_replace(query, '\s+', ' ', 'g'), ${PG_LARGURA:-110})
       FROM pg_stat_statements ORDER BY total_exec_time + total_plan_time DESC LIMIT ${PG_LINHAS:-15}"
fi

# Disk syncs: a second cycle over the first (up to 200) documents queued again under new
# numbers, under strace (only the sync calls are stopped, through seccomp).
if [ "${SYNCS:-1}" != 0 ] && command -v strace >/dev/null; then
  M=$(( N < 200 ? N : 200 ))
  agora=$([ "$BANCO" = sqlite ] && echo "datetime('now', 'localtime')" || echo "now()")
  SQL "UPDATE complementonfsaida SET situacaonfe = '1', numeroprotocolo = 0, recibonfe = 0, chavedeacessonfe = NULL
       WHERE numord > 20000 AND numord <= 20000 + $M" >/dev/null
  SQL "DELETE FROM filaretornonfe WHERE numord > 20000" >/dev/null
  SQL "UPDATE dadosnotanfe SET nnf = nnf + $N WHERE numord > 20000 AND numord <= 20000 + $M" >/dev/null
  SQL "INSERT INTO filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe)
       SELECT numord, 'S', '01', '1', '', $agora FROM complementonfsaida WHERE numord > 20000 AND numord <= 20000 + $M" >/dev/null
  strace -f --seccomp-bpf -c -e trace=fsync,fdatasync -o "$D/strace" "${ZEB[@]}" || true
  ok2=$(SQL "SELECT count(*) FROM filaretornonfe WHERE situacaonfe = '6' AND numord > 20000")
  syncs=$(awk '$NF == "fsync" || $NF == "fdatasync" { s += $4 } END { print s + 0 }' "$D/strace")
  awk -v s="$syncs" -v n="$ok2" -v m="$M" 'BEGIN { x = n; if (x == 0) x = 1e-9
    printf "  syncs de disco do zebnfe: %d para %d de %d autorizados de novo (%.2f por documento)\n", s, n, m, s / x }'
  if [ "$BANCO" = postgresql ]; then echo "  (no PostgreSQL os syncs são do servidor, fora desta conta)"; fi
fi
