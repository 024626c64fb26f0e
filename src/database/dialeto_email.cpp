// Texts of the e-mail dispatch and of the correction letters, as SQL Server says them; each
// engine's file gives the pieces it says differently (null function, read hints, order).
#include "base/texto.hpp"
#include "database/dialeto.hpp"
#include "database/valores.hpp"

namespace zeb::bd {

// The base value is the quoted empty text; BuscarEmailTransportadora puts it on the right of "<>",
// so a carrier whose cnpj or cpf holds that value finds no address by that column.
std::string Dialeto::VazioTransportadora() const { return Q(""); }

std::string Dialeto::RelatorioNotasParadas(const std::string& lista) const {
  // The filter ends with a space so that GROUP BY follows it cleanly. The same text goes into both
  // halves, and an empty lista drops the branch condition from both.
  const std::string filtro = lista.empty() ? std::string() : "AND NF.FILIAL in " + lista + " ";
  // Protocol zero and null both count as no protocol. Plain UNION loses no counts here: each half
  // yields one row per FILIAL, and the TIPO column 'S' or 'E' keeps the halves apart.
  return "SELECT COUNT(*) AS TOTAL, 'S' AS TIPO,FILIAL FROM NfSaidaCad NF JOIN ComplementoNfSaida CN ON NF.NumOrd = "
         "CN.NumOrd WHERE NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) " +
         filtro + "GROUP BY NF.FILIAL " + "UNION " + "SELECT COUNT(*) AS Total, 'E' AS TIPO, FILIAL " +
         "FROM NfEntraCad NF " + "JOIN ComplementoNfEntra CN ON NF.NumOrd = CN.NumOrd " + "WHERE " +
         "NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) " + filtro + "GROUP BY NF.FILIAL";
}

std::string Dialeto::SelecionarNotasEmail(const std::string& lista) const {
  // The engine's read hint is appended after every table alias of both halves; the base gives "
  // (nolock)".
  const std::string nl = SemBloqueio();
  std::string s = "select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
                  "tpoint.valor as simpfatu, d.logodanfe  from dadosnotanfe d" +
                  nl + "       inner join complementonfsaida c" + nl +
                  " on d.numord = c.numord        inner join nfsaidacad s" + nl +
                  " on c.numord = s.numord        inner join tpo_r tpo" + nl +
                  " on tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA tpoint " + nl +
                  " on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in (1,8) and "
                  "c.numeroprotocolo <> 0";
  // This branch filter applies only to the outgoing half. It is added before the entradaautomatica
  // test, which still closes that half's WHERE.
  if (!lista.empty()) s += " and s.filial in " + lista;
  // A null entradaautomatica is read as 0 through the engine's null function, so such rows are
  // treated as not automatic. UNION ALL then adds the incoming half, which keeps only tpo values
  // beginning with 6.
  s += " and " + FuncaoNula() + "(c.entradaautomatica,0) = 0 " + "union all " +
       "select d.demi as emissao, d.numord, d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, tpoint.valor as "
       "simpfatu, d.logodanfe " +
       " from dadosnotanfe d" + nl + " " + "       inner join complementonfentra c" + nl +
       " on d.numord = c.numord and c.numeroprotocolo <> 0 " + "       inner join nfentracad n" + nl +
       " on d.numord = n.numord and n.tpo like '6_%' " + "       inner join tpo_r tpo" + nl +
       " on tpo.HIERARQUIANUMERO = n.tpo " + "       left join TPOINTERFERENCIA tpoint" + nl +
       " on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = 30413 " + "where d.femail = 7";
  // Without a list, the single space keeps "order by" apart from "d.femail = 7". With a list,
  // "order by" follows the list's closing parenthesis.
  s += lista.empty() ? std::string(" ") : " and n.filial in " + lista;
  // The alias emissao from the first half names the column that the whole union is sorted on.
  return s + "order by emissao desc";
}

std::string Dialeto::BuscarEmailCliente(bool saida, const std::string& numord) const {
  // The like pattern needs at least one character before "@", one after it, a dot, and one more
  // character. The subquery takes codclie or codfor depending on saida.
  return std::string("select distinct valor as email from comunicacao where valor like '_%@_%._%' and ritem > 7 and "
                     "ritem = ") +
         (saida ? "(select codclie from nfsaidacad where numord = " : "(select codfor from nfentracad where numord = ") +
         numord + ") and rtipo = 32979";
}

std::string Dialeto::BuscarEmailPedido(const std::string& numord) const {
  // Blank addresses are excluded by comparing with the quoted empty text. Only orders whose tpo
  // starts with 2 and is at least two characters long are read.
  return "select distinct email as email from pediclicomplemento where email is not null and email <> " + Q("") +
         " and numped in(select numped from nfsaidacad where numord =  " + numord +
         " and numped > 7 and tpo like '2_%')";
}

std::string Dialeto::BuscarEmailTransportadora(const std::string& numord) const {
  // Each call builds one select for one identification column. The replace calls strip '.', '/'
  // and '-' from p.identificador so that a formatted number compares equal to the carrier's
  // column. Addresses of people who are branches (filial_r) are left out.
  auto por = [&](const std::string& coluna) {
    return "select valor as email from comunicacao where ritem in (select p.oid from dadostransportenfe t, pessoa p "
           "where t." +
           coluna + " <> " + VazioTransportadora() + " and replace(replace(replace(p.identificador," + Q(".") + "," +
           Q("") + ")," + Q("/") + "," + Q("") + ")," + Q("-") + "," + Q("") + ") = t." + coluna +
           " and numord = " + numord + ") and rtipo = 32979 and ritem not in(select oid from filial_r)";
  };
  // UNION removes an address found both by cnpj and by cpf.
  return por("cnpj") + " union " + por("cpf");
}

std::string Dialeto::SelecaoCartas(const std::string& lista, const std::string& colunas, const std::string& tabelas,
                                   const std::string& condicao) const {
  // Outgoing rows carry TIPO 'S' and incoming rows 'E'. colunas and tabelas extend the select and
  // FROM lists of both halves, and condicao goes into both WHERE clauses. Branches listed in
  // STATUSFILANFE are skipped, as are incoming documents whose TPO begins with '9'.
  const std::string filtro = lista.empty() ? std::string() : " AND S.FILIAL in " + lista;
  return "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO" + colunas +
         " FROM CARTACORRECAO_R C, NFSAIDACAD S" + tabelas + " WHERE C.OID > 7 AND " + condicao +
         " AND C.TWNUMORDNFS = S.NUMORD AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) " + filtro +
         " UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'E' AS TIPO" + colunas +
         " " + " FROM CARTACORRECAO_R C, NFENTRACAD S" + tabelas + " WHERE C.OID > 7 AND " + condicao +
         " AND C.TWNUMORDNFS = S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND " +
         PrimeiraLetraTpo() + " <> " + Q("9") + filtro + OrdemCartasCorrecao();
}

std::string Dialeto::SelecionarCartasCorrecao(const std::string& lista) const {
  return SelecaoCartas(lista, "", "", "C.RSITUACAO = 35911");
}

std::string Dialeto::SelecionarCartasSemResposta(const std::string& lista, int minutos) const {
  // The age test is strict. With minutos 10, an ITEM changed 11 minutes ago is picked, one changed
  // exactly 10 minutes ago is not, and one never changed always is.
  return SelecaoCartas(lista, ", I.OBSERVACAO", ", ITEM I",
                       "C.RSITUACAO = 35912 AND I.OID = C.OID AND (I.ATUALIZADOEM IS NULL OR " +
                           MinutosDesde("I.ATUALIZADOEM") + " > " + std::to_string(minutos) + ")");
}

std::string Dialeto::SequenciaCartas(const std::string& condicao, const std::string& numord) const {
  const std::string nula = Maiusculas(FuncaoNula());
  // The padded codes let text MAX agree with number order: '9' and '10' become '…009' and '…010',
  // so '…010' wins. The inner null function covers a null CODIGO, and the outer one yields '0'
  // when no letter matches.
  return "SELECT " + nula + "(MAX(" + nula + "(" + CodigoComZeros() + ", " + Q("0") + "))," + Q("0") +
         ") AS SEQ FROM CARTACORRECAO_R C WHERE C.OID > 7 AND " + condicao + " AND TWNUMORDNFS = " + numord;
}

std::string Dialeto::SequenciaCartaCorrecao(const std::string& numord) const {
  // Only letters whose PROTOCOLO has a length above zero count.
  return SequenciaCartas(Comprimento() + "( C.PROTOCOLO ) > 0", numord);
}

std::string Dialeto::SequenciaCartaSemResposta(const std::string& numord) const {
  return SequenciaCartas("C.RSITUACAO = 35912", numord);
}

// Fifteen zeros are put in front and the last 15 characters kept: CODIGO '42' gives
// '000000000000042'. A longer code keeps only its last 15 characters.
std::string Dialeto::CodigoComZeros() const { return "RIGHT(" + Q("000000000000000") + "+CODIGO, 15)"; }

std::string Dialeto::ReivindicarCartaCorrecao(const std::string& oid) const {
  return "UPDATE CARTACORRECAO SET RSITUACAO = 35912 WHERE OID = " + oid + " AND RSITUACAO = 35911 ";
}

std::string Dialeto::RetomarCartaCorrecao(const std::string& oid, int minutos) const {
  // This repeats the age test of SelecionarCartasSemResposta inside the update. If two instances
  // selected the same letter, the first sets ATUALIZADOEM to now, and the second then changes no
  // row.
  return "UPDATE ITEM SET ATUALIZADOEM = " + AgoraItemCarta() + " WHERE OID = " + oid +
         " AND (ATUALIZADOEM IS NULL OR " + MinutosDesde("ATUALIZADOEM") + " > " + std::to_string(minutos) + ")";
}

std::string Dialeto::AtualizarItemCarta(const std::string& oid, const std::string& codigo,
                                        const std::string& observacao) const {
  std::string s = "UPDATE ITEM SET ATUALIZADOEM = " + AgoraItemCarta();
  // A code that is empty or made only of spaces leaves CODIGO untouched. ATUALIZADOEM is written
  // in every case.
  if (codigo.find_first_not_of(' ') != std::string::npos) s += ", CODIGO = " + Q(codigo);
  if (observacao.find_first_not_of(' ') != std::string::npos) s += ", OBSERVACAO = " + Q(observacao);
  return s + " WHERE OID = " + oid;
}

std::string Dialeto::GravarProtocoloCarta(const std::string& protocolo, const std::string& situacao,
                                          const std::string& oid) const {
  // The RSITUACAO = 35912 guard writes the protocol only while the letter is still in its claimed
  // state. :_sDataProtocolo has to be bound by the caller.
  return "UPDATE CARTACORRECAO SET PROTOCOLO = " + Q(protocolo) + ", RSITUACAO = " + situacao +
         ", DATAPROTOCOLO = :_sDataProtocolo  WHERE OID = " + oid + " AND RSITUACAO = 35912 ";
}

std::string Dialeto::SelecionarCartasEmail(const std::string& lista) const {
  // Outgoing letters come back as TIPO 1 and incoming ones as 2. EMAIL = 0 together with RSITUACAO
  // 35914 selects registered letters not yet mailed, and the engine's ordering is added after a
  // line break.
  const std::string filtro = lista.empty() ? std::string() : " AND NF.FILIAL in " + lista;
  return "SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, "
         "C.CORRECAO, 1 AS TIPO FROM CARTACORRECAO_R C, NFSAIDACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    AND "
         "C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM "
         "STATUSFILANFE)" +
         filtro +
         " UNION ALL SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, "
         "C.DATAPROTOCOLO, C.CORRECAO, 2 AS TIPO " +
         "FROM CARTACORRECAO_R C, NFENTRACAD NF " + "WHERE C.OID > 7 AND C.EMAIL = 0 " + "   AND C.RSITUACAO = 35914 " +
         "   AND C.TWNUMORDNFS = NF.NUMORD " + "    AND NF.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE)" + filtro +
         "\n" + OrdemCartasEmail();
}

std::string Dialeto::MarcarEmailCarta(const std::string& valor, const std::string& oid) const {
  // OID > 7 repeats the lower bound that every letter selection applies.
  return "UPDATE CARTACORRECAO SET EMAIL = " + valor + " WHERE OID > 7 AND OID = " + oid;
}

}  // namespace zeb::bd
