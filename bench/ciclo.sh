#!/usr/bin/env bash
# Documents per second through the whole cycle: N copies of an example invoice queued in
# a SQLite ERP database, one `zebnfe --ciclo-unico` against the simulator at latency 0.
# Usage: bench/ciclo.sh [N]   (after scripts/setup)
# FORA_DO_AR=1: first one cycle with the authorizer refusing connections (the simulator
# stopped), timed, then the simulator back on the same port for the measured cycle.
set -euo pipefail
cd "$(dirname "$0")/.."
N="${1:-50}"
SHARED="$(cd .. && pwd)/shared"
D="$(mktemp -d)"
trap 'kill $SIM 2>/dev/null || true; rm -rf "$D"' EXIT
mkdir -p "$D"/{NFe,sefaz}
cp -r "$SHARED/nfe-schemas/PL_010b_V1.30" "$D/Schemas"
build/zebnfe-cli municipios "$SHARED/ibge-municipios.tsv" "$D/MunIBGE" >/dev/null
cat data/erp-sqlite.sql data/documentos-exemplo-sqlite.sql | sqlite3 "$D/erp.db"
# Copies of 1006 under new numord and nnf, in every table that has a numord column.
tabelas=$(sqlite3 "$D/erp.db" "SELECT m.name FROM sqlite_master m JOIN pragma_table_info(m.name) c
  WHERE m.type = 'table' AND lower(c.name) = 'numord'")
{
  echo "BEGIN;"
  for i in $(seq 1 "$N"); do
    n=$((20000 + i))
    for t in $tabelas; do
      echo "CREATE TEMP TABLE c AS SELECT * FROM $t WHERE numord = 1006; UPDATE c SET numord = $n;"
      [ "$t" = dadosnotanfe ] && echo "UPDATE c SET nnf = $((5000 + i));"
      echo "INSERT INTO $t SELECT * FROM c; DROP TABLE c;"
    done
    echo "INSERT INTO filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) VALUES ($n, 'S', '01', '1', '', datetime('now','localtime'));"
    echo "INSERT OR REPLACE INTO complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) VALUES ($n, '1', 0, 0);"
  done
  echo "COMMIT;"
} | sqlite3 "$D/erp.db"
build/zebnfe-sefaz-sim --pasta "$D/sefaz" --porta 0 --cnpj 12345678000195 > "$D/sefaz/sim.log" 2>&1 &
SIM=$!
for _ in $(seq 100); do [ -s "$D/sefaz/porta" ] && break; sleep 0.1; done
cat > "$D/b.ini" <<INI
[Banco de Dados]
Tipo=2
DataBase=$D/erp.db
[Certificado]
Senha=$(tr -d '\r\n' < "$D/sefaz/cliente.senha" | rev | base64 -w0)
Caminho=$D/sefaz/cliente.pfx
SSLLib=1
CryptLib=1
HttpLib=3
XmlSignLib=4
[Geral]
Filial=01
[Arquivo]
PastaMensal=1
PathNFe=$D/NFe
[WebService]
UF=SP
Ambiente=2
Sincrono=1
ArquivoServicos=$D/sefaz/NFeServicos.ini
ArquivoCA=$D/sefaz/ca.pem
INI
if [ "${FORA_DO_AR:-0}" = 1 ]; then
  porta=$(cat "$D/sefaz/porta")
  kill $SIM; wait $SIM 2>/dev/null || true
  inicio=$(date +%s.%N)
  build/zebnfe --config "$D/b.ini" --ciclo-unico
  fim=$(date +%s.%N)
  na_fila=$(sqlite3 "$D/erp.db" "SELECT count(*) FROM filanfe WHERE situacaonfe = '1' AND numord > 20000")
  awk -v n="$N" -v f="$na_fila" -v a="$inicio" -v b="$fim" 'BEGIN { printf "autorizador fora do ar: ciclo de %d documentos em %.2f s; %d ficaram na fila intactos\n", n, b - a, f }'
  grep -a 'fora do ar' "$D/bGeral.txt" | iconv -f latin1 -t utf-8 || true
  rm -f "$D/sefaz/porta"
  build/zebnfe-sefaz-sim --pasta "$D/sefaz" --porta "$porta" --cnpj 12345678000195 >> "$D/sefaz/sim.log" 2>&1 &
  SIM=$!
  for _ in $(seq 100); do [ -s "$D/sefaz/porta" ] && break; sleep 0.1; done
fi
inicio=$(date +%s.%N)
build/zebnfe --config "$D/b.ini" --ciclo-unico
fim=$(date +%s.%N)
ok=$(sqlite3 "$D/erp.db" "SELECT count(*) FROM filaretornonfe WHERE situacaonfe = '6' AND numord > 20000")
awk -v n="$ok" -v a="$inicio" -v b="$fim" 'BEGIN { s = b - a; printf "%d documentos autorizados em %.2f s: %.1f documentos/s (%.1f ms cada)\n", n, s, n / s, 1000 * s / n }'
