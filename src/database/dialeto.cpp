// Texts shared by SQL Server and Oracle (and, where plain SQL, by the other engines).
#include "database/dialeto.hpp"

#include "database/valores.hpp"

namespace zeb::bd {

// Builds the SQL text for queue handling, complement updates, NF-e reads and history rows by
// concatenating the caller's values into fixed statements. Numord and filial lists are inserted as
// they are, without quoting; text values go through Q, and date values go in through the dialect's
// ParametroData placeholder, which callers bind with ParametroDataHora. Several methods build on
// others: ReivindicarFilaNFe extends AtualizarFilaNFe, the two interrupted-send selectors share
// ComReciboSemProtocolo and MinutosNaFila, and ConsultaReferenciasNFe passes its null function to
// ReferenciasComFuncaoNula. DialetoDe picks the dialect object for the configured engine number.
std::string Dialeto::AtualizarFilaNFe(const std::string& situacao, const std::string& sitAnterior,
                                      const std::string& numord, const std::string& lista,
                                      const std::string& tiponfe) const {
  std::string s = " update filanfe set situacaonfe = " + Q(situacao) + ", sitanterior = " + Q(sitAnterior);
  // An empty lista leaves out the filial filter. Otherwise lista must already be a parenthesised
  // list: lista "(3)" with numord "57" gives "where filial in (3) and numord = 57 and tipoNfe = "
  // followed by Q(tiponfe).
  s += lista.empty() ? " where numord = " : " where filial in " + lista + " and numord = ";
  return s + numord + " and tipoNfe = " + Q(tiponfe);
}

std::string Dialeto::ExcluirFilaNFe(const std::string& numord, const std::string& lista,
                                    const std::string& tiponfe) const {
  // The filial rule is the same as in AtualizarFilaNFe; with an empty lista every queue row of
  // that numord and type is deleted.
  std::string s = lista.empty() ? " delete from filanfe where numord = "
                                : " delete from filanfe where filial in " + lista + " and numord = ";
  return s + numord + " and tipoNfe = " + Q(tiponfe);
}

std::string Dialeto::SelecionarFilaRetorno(const std::string& numord, const std::string& tiponfe) const {
  // This queue identifies the document type by the column tipoes, where filanfe uses tipoNfe.
  return "select numord from filaretornonfe where numord = " + numord + " and tipoes = " + Q(tiponfe);
}

std::string Dialeto::AtualizarFilaRetorno(const std::string& situacao, const std::string& numord,
                                          const std::string& tiponfe) const {
  return "update filaretornonfe set situacaoNfe = " + Q(situacao) + " where numord = " + numord +
         " and tipoes = " + Q(tiponfe);
}

std::string Dialeto::InserirFilaRetorno(const std::string& numord, const std::string& tiponfe,
                                        const std::string& situacao) const {
  return "insert into filaretornonfe (numord, tipoes, situacaonfe) values (" + numord + ", " + Q(tiponfe) + ", " +
         Q(situacao) + ")";
}

std::string Dialeto::AtualizarSituacaoComplemento(const std::string& tabela, const std::string& situacao,
                                                  const std::string& numord) const {
  // A row the ERP created without a code (NULL) is one the monitor may write like any other:
  // "null not in (...)" is never true.
  return "update " + tabela + " set situacaonfe = " + Q(situacao) +
         " where (situacaonfe is null or situacaonfe not in( 'R','S', 'T','V' ))and numord = " + numord;
}

std::string Dialeto::BuscarCampoComplemento(const std::string& coluna, const std::string& tabela,
                                            const std::string& numord) const {
  return "select " + coluna + " from " + tabela + " where numord = " + numord;
}

std::string Dialeto::GravarProtocolo(const std::string& tabela, const std::string& chave,
                                     const std::string& protocolo, const std::string& recibo,
                                     const std::string& lote, bool comData, const std::string& numord) const {
  std::string s = "update " + tabela + " set chavedeacessonfe = " + Q(chave);
  // Only values longer than one character are written, so an empty or single-character protocol or
  // receipt, such as "0", leaves the stored column as it is. Protocol and receipt are inserted
  // unquoted and lote is quoted.
  if (protocolo.size() > 1) s += " ,numeroprotocolo = " + protocolo;
  if (recibo.size() > 1) s += " ,recibonfe = " + recibo;
  if (lote.size() > 1) s += " ,lotenfe = " + Q(lote);
  // The date is a placeholder, so a caller that passes comData must also bind the date parameter.
  if (comData) s += " ,dhprotocolo = " + ParametroData();
  return s + " where numord = " + numord;
}

std::string Dialeto::GravarValorComData(const std::string& tabela, const std::string& coluna,
                                        const std::string& valor, const std::string& colunaData, bool comData,
                                        const std::string& numord) const {
  // The value is inserted unquoted, so text values must arrive already quoted; the same holds for
  // AtualizarTempoMedio, MarcarEmailEnviado and AtualizarTipoEmissao.
  std::string s = "update " + tabela + " set " + coluna + " = " + valor;
  if (comData) s += " ," + colunaData + " = " + ParametroData();
  return s + " where numord = " + numord;
}

std::string Dialeto::BuscarNumeroNota(const std::string& numord) const {
  return "select nnf from dadosnotanfe where numord = " + numord;
}

std::string Dialeto::GravarJustificativaInutilizacao(const std::string& justificativa,
                                                     const std::string& numord) const {
  return "update dadosnotanfe set justificativainutilizacao = " + Q(justificativa) + " where numord = " + numord;
}

std::string Dialeto::AtualizarTempoMedio(const std::string& valor, const std::string& numord) const {
  return "update filanfe set tempomedioestimado = " + valor + " where numord = " + numord;
}

std::string Dialeto::SelecionarTpnfEntrada(const std::string& numord) const {
  // Returns a row only when tpnf is 0, so an empty result means the document has another tpnf or
  // does not exist.
  return "select tpnf from dadosnotanfe where tpnf = 0 and numord = " + numord;
}

std::string Dialeto::MarcarEmailEnviado(const std::string& valor, const std::string& numord) const {
  return "update dadosnotanfe set femail = " + valor + " where numord = " + numord;
}

std::string Dialeto::AtualizarTipoEmissao(const std::string& valor, const std::string& numord) const {
  return " update dadosnotanfe set tpemis = " + valor + " where numord = " + numord;
}

std::string Dialeto::AtualizarJustificativaContingencia(const std::string& justificativa,
                                                        const std::string& numord) const {
  // The guard writes only when xjust is NULL or empty text. A second call therefore keeps the
  // first justification and its dhcont.
  return "update dadosnotanfe set xjust = " + Q(justificativa) + " , dhcont = " + ParametroData() +
         " where numord = " + numord + " and (xjust is null or xjust = " + Q("") + ")";
}

std::string Dialeto::BuscarModoEmissao(const std::string& filial) const {
  // The filial's own configuration (through its oid) and the one with rfilial 1 both match. Rows
  // come highest item first, so a reader of only the first row gets the row with the higher item.
  return "select rtipoemissao, xjust, dhcont from DadosModoEmissaoNFe where rfilial in ((select oid from "
         "filialcad where filial = " +
         Q(filial) + "), 1) order by item desc";
}

std::string Dialeto::AtualizarStatusFila(const std::string& lista) const {
  // With an empty lista every row of statusfilanfe is reset.
  if (lista.empty()) return "update statusfilanfe set SITUACAOFILANFE  = 0 ";
  return "update statusfilanfe set SITUACAOFILANFE  = 0 where filial in " + lista;
}

// Numord is a bound parameter here, unlike the other reads in this file, so the caller must supply
// _numord.
std::string Dialeto::BuscarEmitirGnre() const { return "SELECT EMITIRGNRE FROM DADOSNOTANFE WHERE NUMORD =:_numord"; }

std::string Dialeto::AtualizarMonitoramento() const {
  return "UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME ";
}

// --- NF-e construction ------------------------------------------------------------------

std::string Dialeto::ConsultaNotaNFe(const std::string& n) const {
  // The left join keeps a document without a dadosnotatributos row, with those columns null.
  return "select * from dadosnotanfe dn left join dadosnotatributos dnt on dnt.numord = dn.numord where dn.numord = " +
         n;
}

std::string Dialeto::ConsultaLocaisNFe(const std::string& n) const {
  return "select * from dadoslocalnfe where numord = " + n;
}

std::string Dialeto::ReferenciasComFuncaoNula(const std::string& n, const std::string& proprio,
                                              const std::string& f) const {
  // Any proprio other than complementonfentra counts as the exit table, and outro is the other
  // complement table. juncao gives the referencianfcomplementar column that links to a given
  // table.
  const std::string outro = proprio == "complementonfentra" ? "complementonfsaida" : "complementonfentra";
  auto juncao = [](const std::string& t) {
    return t == "complementonfentra" ? std::string("numordnfentra") : std::string("numordnfsaida");
  };
  const std::string sel =
      "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF";
  const std::string selR =
      "select r.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF";
  const std::string naoExiste = " and not exists (select 1 from dadositemtributos dit where dit.numord = "
                                "r.numordnfcomplementar and " +
                                f + "(dit.ChaveAcessoRef, '' ) != '' ) ";
  // Five branches are joined by UNION, which also drops duplicate rows. A referenced NF-e with no
  // key of its own takes the key from proprio, and a reference with an empty RefNfe takes it from
  // outro. Stored keys are used directly, RefECF rows are found through numordnfsaida, and PagAnt
  // rows have stored keys. f is the engine's null-replacement function. naoExiste drops a branch's
  // rows when any item of the complementary document has ChaveAcessoRef.
  std::string s = sel + " from referencianfcomplementar r left join " + proprio + " c on c.numord = r." +
                  juncao(proprio) + " where r.RefNfe != '' and " + f +
                  "(r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = " + n + naoExiste + "\n";
  s += "UNION " + sel + " from referencianfcomplementar r left join " + outro + " c on c.numord = r." +
       juncao(outro) + " where r.RefNfe = '' and " + f + "( r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = " +
       n + naoExiste + "\n";
  s += "UNION " + selR + " from referencianfcomplementar r where r.RefNfe != '' and " + f +
       "(r.chavedeacessonfe, '' ) != '' and r.numordnfcomplementar = " + n + naoExiste + "\n";
  // This branch checks the items of r.numordnfsaida, not numordnfcomplementar, and joins
  // complementonfsaida whatever proprio is.
  s += "UNION " + sel +
       " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra where r.RefNfe "
       "= 'RefECF' and r.numordnfsaida = " +
       n + " and not exists (select 1 from dadositemtributos dit where dit.numord = r.numordnfsaida and " + f +
       "(dit.ChaveAcessoRef, '' ) != '' ) " + "\n";
  // A PagAnt row with a key also matches the third branch, where UNION merges the two. This branch
  // has no naoExiste, so it returns PagAnt rows even when the items carry references.
  s += "UNION " + selR + " from referencianfcomplementar r where r.RefNfe = 'PagAnt' and " + f +
       "(r.chavedeacessonfe, '' ) != '' and r.numordnfcomplementar = " + n;
  return s;
}

std::string Dialeto::ConsultaReferenciasNFe(const std::string& n, const std::string& proprio) const {
  // Uses isnull. A dialect with another null function can call ReferenciasComFuncaoNula with that
  // function.
  return ReferenciasComFuncaoNula(n, proprio, "isnull");
}

std::string Dialeto::ConsultaItensNFe(const std::string& n) const {
  // Both joins are left joins keyed per item, so an item with several lot rows comes back once per
  // lot, and all of them keep nitem order.
  return "select * from dadositemnfe di   left join dadoslotenfe dl on dl.numord = di.numord and dl.ritem = di.nitem "
         "left join dadositemtributos dit on dit.numord = di.numord and dit.nitem = di.nitem where di.numord = " +
         n + " order by di.nitem";
}

std::string Dialeto::ConsultaTransporteNFe(const std::string& n) const {
  return "select * from dadostransportenfe where numord = " + n;
}

std::string Dialeto::ConsultaPagamentoNFe(const std::string& n) const {
  return "select tpag, vPag,xpag, tpintegra, cnpj, tband, caut, indpag, dpag, idtermpag, cnpjreceb from "
         "dadospagamentonfe where numord = " +
         n;
}

std::string Dialeto::ConsultaCobrancaNFe(const std::string& n) const {
  // A row without the flag is billed (a NULL is never "<> 1"); equal due dates keep their numbers' order.
  return "select ndup, dvenc, vliq from dadoscobrancanfe where numord = " + n +
         " and coalesce(bloqueiaimpfatdup, 0) <> 1 order by dvenc, ndup";
}

std::string Dialeto::ConsultaObservacaoNFe(const std::string& n) const {
  return "select xcampo, xtexto from dadosobservacao where numord = " + n;
}

std::string Dialeto::ConsultaAutorizacaoXmlNFe(const std::string& n) const {
  return "select cpf_cnpj from dadosautorizacaoxml where numord = " + n;
}

// Each engine's file defines its object; this picks one.
const Dialeto& DialetoSqlServer();
const Dialeto& DialetoOracle();
const Dialeto& DialetoSqlite();
const Dialeto& DialetoPostgreSql();

// 1 selects Oracle, 2 SQLite and 3 PostgreSQL; 0 and every other value, including unknown numbers,
// select SQL Server.
const Dialeto& DialetoDe(int tipoBd) {
  switch (tipoBd) {
    case 1:
      return DialetoOracle();
    case 2:
      return DialetoSqlite();
    case 3:
      return DialetoPostgreSql();
    default:
      return DialetoSqlServer();
  }
}

// --- queue processors ------------------------------------------------------------------

std::string Dialeto::ClausulaFaixa(const std::string& faixa) const {
  // Keeps documents whose numord ends in one of the listed digits: faixa "1, 3" takes 41 and 53
  // but not 42.
  return " and right(numord, 1) in ( " + faixa + ")";
}

// Inserts "top N" after the first seven characters, so selecao must start with "select" and
// exactly one space: "select numord from filanfe" with 5 gives "select top 5 numord from filanfe".
// A text shorter than seven characters makes substr throw std::out_of_range.
std::string Dialeto::PrimeirasLinhas(const std::string& selecao, int linhas) const {
  // "select top N ..."
  return selecao.substr(0, 7) + "top " + std::to_string(linhas) + " " + selecao.substr(7);
}

std::string Dialeto::ComReciboSemProtocolo() {
  // A document with a receipt but still no protocol.
  return "numord in (select numord from complementonfsaida where numeroprotocolo = " + Q("0") + " and recibonfe <> " +
         Q("0") + ")";
}

std::string Dialeto::SelecionarEnviosInterrompidos() const {
  // Finds documents left in situation 2 coming from 1 that have no protocol in either complement
  // table, have been queued more than 2 minutes and whose send time is not still ahead. Documents
  // that already have a receipt are excluded, because SelecionarRecibosSemProtocolo selects them
  // after 3 minutes.
  return "select numord, tiponfe from filanfe where situacaonfe = " + Q("2") + " and sitanterior = " + Q("1") +
         " and ( numord in (select numord from complementonfsaida where numeroprotocolo = " + Q("0") +
         ") OR numord in (select numord from complementonfentra where numeroprotocolo = " + Q("0") +
         ")) and " + MinutosNaFila() + " > 2 and (datahoraenvio is null or datahoraenvio <= getdate()) and not " +
         ComReciboSemProtocolo();
}

std::string Dialeto::SelecionarRecibosSemProtocolo() const {
  return "select numord from filanfe where situacaonfe in ( " + Q("2") + ", " + Q("Z") + ") and sitanterior in (" +
         Q("1") + ", " + Q("5") + ") and " + ComReciboSemProtocolo() + " and " + MinutosNaFila() +
         " > 3 and (datahoraenvio is null or datahoraenvio <= getdate())";
}

std::string Dialeto::ReivindicarFilaNFe(const std::string& situacao, const std::string& sitAnterior,
                                        const std::string& numord, const std::string& lista,
                                        const std::string& tiponfe, const std::string& situacaoAtual) const {
  // The added condition on the current situation makes the update affect no rows when another
  // processor has already moved the row. The count from Executar then tells whether this claim
  // took it.
  return AtualizarFilaNFe(situacao, sitAnterior, numord, lista, tiponfe) + " and situacaonfe = " + Q(situacaoAtual);
}

std::string Dialeto::SelecionarFilaEmAndamento(const std::string& situacao, const std::string& lista,
                                               const std::string& faixa) const {
  // The oldest processing date comes first.
  std::string s = "select numord, tiponfe from filanfe where situacaonfe = " + Q(situacao);
  if (!lista.empty()) s += " and filial in " + lista;
  if (!faixa.empty()) s += ClausulaFaixa(faixa);
  return s + " order by dataprocessamentonfe";
}

std::string Dialeto::UltimoHistorico(const std::string& numord) const {
  // Newest entry first, with its age in minutes computed by the dialect's MinutosDesde.
  return "select historico, " + MinutosDesde("dataprocessamento") + " as minutos from historiconfe where numord = " +
         numord + " order by dataprocessamento desc";
}

std::string Dialeto::BuscarDadosCancelamento(const std::string& tabela, const std::string& numord) const {
  return "select chavedeacessonfe, justificativa from " + tabela + " where numord = " + numord;
}

std::string Dialeto::BuscarDadosInutilizacao(const std::string& numord) const {
  return "select cnpj, justificativainutilizacao, demi, mod, serie, nnf, nnffinal, uf from dadosnotanfe where "
         "numord = " +
         numord;
}

std::string Dialeto::InserirHistoricoEm() const {
  // The date placeholder comes first, then the named parameters _numOrd, _descricao and _usuario.
  // Registrar in consultas_chave binds exactly these.
  return "insert into historiconfe (dataprocessamento, numord, historico, usuario) values (" + ParametroData() +
         ", :_numOrd , :_descricao , :_usuario )";
}

std::string Dialeto::HistoricoDesde(const std::string& numord) const {
  // Numord is inserted into the text and both texts are bound. The comparison is strict, so a row
  // dated exactly at the bound time is not counted.
  return "select dataprocessamento, historico from historiconfe where numord = " + numord +
         " and historico in (:_texto1, :_texto2) and dataprocessamento > " + ParametroData();
}

std::string Dialeto::TravarFilaNFe(const std::string& numord, const std::string& tiponfe) const {
  // Rewrites a column with its own value only to take the row's write lock. Inside
  // ReservarConsultaChave's transaction, a second instance running the same update waits until the
  // first commits.
  return "update filanfe set situacaonfe = situacaonfe where numord = " + numord + " and tipoNfe = " + Q(tiponfe);
}

std::string Dialeto::AtualizarConsultaStatus(const std::string& codigo, const std::string& texto,
                                             const std::string& id) const {
  // The return time comes from the server's getdate(), not from a bound parameter.
  return "update consultastatusservicosefaz set dataretorno = getdate() , codigoretorno = " + Q(codigo) +
         ", textoretorno = " + Q(texto) + " where id = " + id;
}

std::string Dialeto::ContarFila(const std::string& lista) const {
  // Counts per situation, under the alias n, which is read back by column name.
  return "select situacaonfe, count(*) as n from filanfe" + (lista.empty() ? "" : " where filial in " + lista) +
         " group by situacaonfe";
}

std::string Dialeto::ContarResultadosDesde(const std::string& tabela, const std::string& colunaData,
                                           const std::string& codigos) const {
  // Codigos is inserted as it is, so it must already be a comma-separated list of quoted codes.
  return "select situacaonfe, count(*) as n from " + tabela + " where situacaonfe in (" + codigos + ") and " +
         colunaData + " >= " + ParametroData() + " group by situacaonfe";
}

std::string Dialeto::ContarFalhasDesde(const std::string& tabela, const std::string& codigos) const {
  // Using exists counts a document once, however many inconsistencies it has since the date.
  return "select c.situacaonfe, count(*) as n from " + tabela + " c where c.situacaonfe in (" + codigos +
         ") and exists (select 1 from inconsistencianfe i where i.numord = c.numord and i.dataprocessamento >= " +
         ParametroData() + ") group by c.situacaonfe";
}

}  // namespace zeb::bd
