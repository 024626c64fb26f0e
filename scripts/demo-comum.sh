# Shared by scripts/demo and scripts/demo-contingencia (sourced from the repository's
# root): an instance folder with the official schemas and the MunIBGE files, the SEFAZ
# simulator on a free port of 127.0.0.1, and the INI of an instance pointed at both.

SHARED="$(cd .. && pwd)/shared"

# preparar_instancia DIR: a fresh instance folder.
preparar_instancia() {
  rm -rf "$1"
  mkdir -p "$1"/{NFe,Eventos,PDF,Inutilizacao,sefaz}
  cp -r "$SHARED/nfe-schemas/PL_010b_V1.30" "$1/Schemas"
  build/zebnfe-cli municipios "$SHARED/ibge-municipios.tsv" "$1/MunIBGE" >/dev/null
}

# iniciar_simulador DIR [OPTION...]: zebnfe-sefaz-sim in DIR/sefaz, which makes its CA, its
# server certificate, a client certificate for the issuer's CNPJ and the service table.
# It is stopped when the script ends; its process id is added to SIM.
iniciar_simulador() {
  local dir="$1"
  shift
  build/zebnfe-sefaz-sim --pasta "$dir/sefaz" --porta 0 --cnpj 12345678000195 "$@" > "$dir/sefaz/sim.log" 2>&1 &
  SIM="${SIM:-} $!"
  trap 'kill $SIM 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$dir/sefaz/porta" ] && [ -s "$dir/sefaz/NFeServicos.ini" ] && break; sleep 0.1; done
  [ -s "$dir/sefaz/porta" ] || { echo "o simulador não iniciou:"; cat "$dir/sefaz/sim.log"; exit 1; }
}

# escrever_ini DIR [SECTIONS]: DIR/zebnfe.ini, an instance on the SQLite ERP DIR/erp.db,
# signing with the simulator's client certificate and sending to it (SP, homologation,
# synchronous), followed by SECTIONS (more INI lines, in [WebService] unless they open
# a section). BANCO_INI, when set, replaces the [Banco de Dados] lines.
escrever_ini() {
  local dir="$1" extra="${2:-}" senha
  senha="$(build/zebnfe-cli senha < "$dir/sefaz/cliente.senha")"
  cat > "$dir/zebnfe.ini" <<INI
[Banco de Dados]
${BANCO_INI:-Tipo=2
DataBase=$dir/erp.db}
[Certificado]
Senha=$senha
Caminho=$dir/sefaz/cliente.pfx
SSLLib=1
CryptLib=1
HttpLib=3
XmlSignLib=4
[Geral]
ModoExecucao=1
Filial=01
LimiteLog=5000
NomeAppMonitoramento=ZEBNFE-DEMO
[Arquivo]
PastaMensal=1
PathNFe=$dir/NFe
PathCan=$dir/Eventos
PathPdf=$dir/PDF
PathInu=$dir/Inutilizacao
[WebService]
UF=SP
Ambiente=2
Sincrono=1
ArquivoServicos=$dir/sefaz/NFeServicos.ini
ArquivoCA=$dir/sefaz/ca.pem
INI
  [ -z "$extra" ] || printf '%s\n' "$extra" >> "$dir/zebnfe.ini"
  sed -i 's/$/\r/' "$dir/zebnfe.ini"
  chmod 600 "$dir/zebnfe.ini"
}
