/*
 * Maps each enumeration of the NF-e model to the texts its XML fields use. ZEB_TABELA_ENUM
 * specializes TabelaEnum with the enum's name, a strictness flag and an array of texts indexed by
 * the enumerator's underlying value. CodigoDe looks a text up by that index, and StrTo picks
 * strict or lenient reading at compile time from the flag. Declaration order and table order must
 * therefore agree one to one. CodigoCSTIcms sits on top of CodigoDe for the ICMS CST variants that
 * share a printed code.
 */
#pragma once
// Code tables of the NF-e fields. Each enumeration is stored as its position in the
// table; the text beside each position is what the XML carries. Strict tables refuse an
// unknown text; lenient ones ignore case, take the last match and fall back to the first
// value.
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/texto.hpp"
#include "nfe/modelo/configuracoes.hpp"

namespace zeb::nfe {

// Raised by StrToEstrito, and so by StrTo on a strict table, when the text matches no entry;
// lenient reading never raises it.
struct ErroConversao : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Only declared, so calling CodigoDe or StrTo with an enum that has no ZEB_TABELA_ENUM row fails
// to compile.
template <typename E>
struct TabelaEnum;  // specialised below: nome, estrita, codigos

// std::array deduces its size from the number of texts given, and #E becomes the name quoted in
// ErroConversao messages.
#define ZEB_TABELA_ENUM(E, ESTRITA, ...)                 \
  template <>                                            \
  struct TabelaEnum<E> {                                 \
    static constexpr const char* nome = #E;              \
    static constexpr bool estrita = ESTRITA;             \
    static constexpr std::array codigos{__VA_ARGS__};    \
  };

// XML text of a value; positions outside the table (such as tBand 255) give "".
template <typename E>
std::string CodigoDe(E valor) {
  const auto& c = TabelaEnum<E>::codigos;
  // Casting to size_t reads the enumerator's underlying value: TCSTIcms::cst10 is 2 and gives
  // "10".
  auto i = static_cast<size_t>(valor);
  // Any value at or beyond c.size(), such as bcNenhum 255 against 28 entries, yields the empty
  // string.
  return i < c.size() ? std::string(c[i]) : std::string();
}

// Strict conversion: exact comparison; unknown text raises
// "Valor string inválido para <Enum>: <text>".
template <typename E>
E StrToEstrito(std::string_view texto) {
  const auto& c = TabelaEnum<E>::codigos;
  // Returns the first exact match with no trimming or case folding, so "sn" or "00 " throws for
  // TCSTIcms while "SN" gives cstICMSSN.
  for (size_t i = 0; i < c.size(); ++i)
    if (texto == c[i]) return static_cast<E>(i);
  throw ErroConversao(std::string("Valor string inválido para ") + TabelaEnum<E>::nome + ": " +
                      std::string(texto));
}

// Lenient conversion: case-insensitive, last match wins, unknown text gives the first
// value and ok = false.
template <typename E>
E StrToLeniente(std::string_view texto, bool* ok = nullptr) {
  const auto& c = TabelaEnum<E>::codigos;
  // Scans from the last entry down, so when texts repeat, the highest position wins.
  for (size_t i = c.size(); i-- > 0;)
    if (IguaisSemCaixa(texto, c[i])) {
      if (ok) *ok = true;
      return static_cast<E>(i);
    }
  // Position 0 is not always a "none" value: TDeterminacaoBaseIcms falls back to
  // dbiMargemValorAgregado ("0") and TBandeiraCartao to bcVisa.
  if (ok) *ok = false;
  return static_cast<E>(0);
}

// Conversion by the table's own rule (strict or lenient).
template <typename E>
E StrTo(std::string_view texto, bool* ok = nullptr) {
  // if constexpr discards the other branch, so a strict table never reaches the fallback. Failure
  // is the exception, and ok is set to true only on success.
  if constexpr (TabelaEnum<E>::estrita) {
    E v = StrToEstrito<E>(texto);
    if (ok) *ok = true;
    return v;
  } else {
    return StrToLeniente<E>(texto, ok);
  }
}

// ---- Enumerations (values in table order) -----------------------------------------

// TTipoAmbiente lives in configuracoes.hpp (taProducao 1, taHomologacao 2).
enum class TTipoImpressao : uint8_t { tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica };
// Positions 0 to 8 carry "1" to "9", so teNormal codes as "1" and teOffLine as "9".
enum class TTipoEmissao : uint8_t {
  teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine
};
enum class TTipoNFe : uint8_t { tnEntrada, tnSaida };
// doInterna codes as "1", one above its position.
enum class TDestinoOperacao : uint8_t { doInterna, doInterestadual, doExterior };
enum class TConsumidorFinal : uint8_t { cfNao, cfConsumidorFinal };
// Positions 0 to 5 code as "0" to "5"; pcOutros codes as "9".
enum class TPresencaComprador : uint8_t {
  pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio, pcPresencialForaEstabelecimento, pcOutros
};
// fnNormal is position 0 with text "1"; fnDebito codes as "6".
enum class TFinalidadeNFe : uint8_t { fnNormal, fnComplementar, fnAjuste, fnDevolucao, fnCredito, fnDebito };
// iiSemOperacao is the empty-text position, and as position 0 it is also where an unknown text
// lands when read.
enum class TindIntermed : uint8_t { iiSemOperacao, iiOperacaoSemIntermediador, iiOperacaoComIntermediador };
// crtSimplesNacional codes as "1" and crtMEI as "4".
enum class TCRT : uint8_t { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal, crtMEI };
// Positions 0, 1 and 2 code as "1", "2" and "9", so inNaoContribuinte is "9"; the table is strict.
enum class TindIEDest : uint8_t { inContribuinte, inIsento, inNaoContribuinte };
// tdNenhum is the empty-text position; the other values are "01" to "08", and the table is strict.
enum class TtpNFDebito : uint8_t {
  tdNenhum, tdTransferenciaCreditoCooperativa, tdAnulacao, tdDebitosNaoProcessados, tdMultaJuros,
  tdTransferenciaCreditoSucessao, tdPagamentoAntecipado, tdPerdaEmEstoque, tdDesenquadramentoSN
};
enum class TtpNFCredito : uint8_t {
  tcNenhum, tcMultaJuros, tcApropriacaoCreditoPresumido, tcRetorno, tcReducaoValores, tcTransferenciaCreditoSucessao
};
// tcgNenhum and togNenhum code to the empty text; both tables are strict, so an unknown text
// throws.
enum class TtpEnteGov : uint8_t { tcgNenhum, tcgUniao, tcgEstados, tcgDistritoFederal, tcgMunicipios };
enum class TtpOperGov : uint8_t { togNenhum, togFornecimento, togRecebimentoPag };
// ECFModRefVazio is the empty text; the lenient table falls back to it.
enum class TECFModRef : uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
enum class TProcessoEmissao : uint8_t {
  peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco
};
// Strict; oeVazio is the last position, with the empty text, after codes "0" to "9".
enum class TOrigemMercadoria : uint8_t {
  oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil, oeNacionalConteudoImportacaoSuperior40,
  oeNacionalProcessosBasicos, oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar,
  oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70, oeReservadoParaUsoFuturo, oeVazio
};
// The Part and Rep variants have their own table texts ("10part", "90part", "41rep", "60rep") so
// they read back distinctly; cstICMSSN reads and codes as "SN".
enum class TCSTIcms : uint8_t {
  cstVazio, cst00, cst10, cst20, cst30, cst40, cst41, cst45, cst50, cst51, cst60, cst70, cst80, cst81, cst90, cst91,
  cstICMSSN, cstPart10, cstPart90, cstRep41, cstRep60, cst02, cst15, cst53, cst61, cst01, cst12, cst13, cst14, cst21,
  cst72, cst73, cst74
};
// csosnVazio is the empty-text position; the table is strict.
enum class TCSOSNIcms : uint8_t {
  csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400, csosn500, csosn900
};
// Positions 0 to 3 code as "0" to "3"; dbiNenhum is the empty text.
enum class TDeterminacaoBaseIcms : uint8_t {
  dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao, dbiNenhum
};
enum class TDeterminacaoBaseIcmsST : uint8_t {
  dbisPrecoTabelado, dbisListaNegativa, dbisListaPositiva, dbisListaNeutra, dbisMargemValorAgregado, dbisPauta,
  dbisValordaOperacao
};
// Positions 0 to 11 code as "1" to "12", then mdiOlimpiadaRio2016 is "16" and mdiSolicitadoFisco
// is "90".
enum class TMotivoDesoneracaoICMS : uint8_t {
  mdiTaxi, mdiDeficienteFisico, mdiProdutorAgropecuario, mdiFrotistaLocadora, mdiDiplomaticoConsular,
  mdiAmazoniaLivreComercio, mdiSuframa, mdiVendaOrgaosPublicos, mdiOutros, mdiDeficienteCondutor,
  mdiDeficienteNaoCondutor, mdiOrgaoFomento, mdiOlimpiadaRio2016, mdiSolicitadoFisco
};
// motNenhum is empty, motTranspColetivo is "1" and motOutros is "9".
enum class TMotRedAdRem : uint8_t { motNenhum, motTranspColetivo, motOutros };
// tieSim codes as "1" and tieNao as "0", the reverse of their positions; the table is strict, so
// any other non-empty text throws.
enum class TIndicadorEx : uint8_t { tieNenhum, tieSim, tieNao };
// The first four positions hold "00", "49", "50" and "99", then "01" to "05" and "51" to "55", so
// ipi01 is position 4 and ipi51 is position 9.
enum class TCstIpi : uint8_t {
  ipi00, ipi49, ipi50, ipi99, ipi01, ipi02, ipi03, ipi04, ipi05, ipi51, ipi52, ipi53, ipi54, ipi55
};
// 33 codes with pis01 at position 0, so a position is not its CST number; COFINS uses the same
// layout.
enum class TCSTPis : uint8_t {
  pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09, pis49, pis50, pis51, pis52, pis53, pis54, pis55,
  pis56, pis60, pis61, pis62, pis63, pis64, pis65, pis66, pis67, pis70, pis71, pis72, pis73, pis74, pis75, pis98,
  pis99
};
enum class TCSTCofins : uint8_t {
  cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09, cof49, cof50, cof51, cof52, cof53, cof54, cof55,
  cof56, cof60, cof61, cof62, cof63, cof64, cof65, cof66, cof67, cof70, cof71, cof72, cof73, cof74, cof75, cof98,
  cof99
};
// cstNenhum is the empty-text position; the rest are the three-digit codes in ascending order.
enum class TCSTIBSCBS : uint8_t {
  cstNenhum, cst000, cst010, cst011, cst200, cst220, cst221, cst222, cst400, cst410, cst510, cst515, cst550, cst620,
  cst800, cst810, cst811, cst820, cst830
};
// ieRelevante codes as "S", ieNaoRelevante as "N" and ieNenhum as the empty text.
enum class TIndEscala : uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };
// itSomaTotalNFe codes as "1" and itNaoSomaTotalNFe as "0".
enum class TIndicadorTotal : uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
// Positions 0 to 12 code as "1" to "13".
enum class TTipoViaTransp : uint8_t {
  tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria, tvConduto, tvMeiosProprios,
  tvEntradaSaidaFicta, tvCourier, tvEmMaos, tvPorReboque
};
enum class TTipoIntermedio : uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
// Positions 0 to 4 code as "0" to "4"; mfSemFrete is "9".
enum class TModalidadeFrete : uint8_t {
  mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfProprioRemetente, mfProprioDestinatario, mfSemFrete
};
// fpDinheiro to fpCreditoLoja code as "01" to "05", fpValeAlimentacao jumps to "10", and the last
// four are "90", "91", "98" and "99".
enum class TFormaPagamento : uint8_t {
  fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao, fpValeRefeicao,
  fpValePresente, fpValeCombustivel, fpDuplicataMercantil, fpBoletoBancario, fpDepositoBancario,
  fpPagamentoInstantaneo, fpTransfBancario, fpProgramaFidelidade, fpPagamentoInstantaneoEstatico,
  fpCreditoEmLojaPorDevolucao, fpFalhaHardware, fpSemPagamento, fpPagamentoPosterior, fpRegimeEspecial, fpOutro
};
// tiNaoInformado is the empty text; the table is strict.
enum class TtpIntegra : uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
enum class TBandeiraCartao : uint8_t {
  bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura, bcCabal, bcAlelo,
  bcBanesCard, bcCalCard, bcCredz, bcDiscover, bcGoodCard, bcGrenCard, bcHiper, bcJCB, bcMais, bcMaxVan, bcPolicard,
  bcRedeCompras, bcSodexo, bcValeCard, bcVerocheque, bcVR, bcTicket, bcOutros,
  // 255 lies beyond the 28 table entries, so CodigoDe returns the empty text. Reading never
  // produces it, since lenient lookup falls back to bcVisa.
  bcNenhum = 255  // not set
};
// ipNenhum is the last position, with the empty text; the table is strict, so "3" throws.
enum class TIndicadorPagamento : uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };
// Positions 0 to 4 code as "0" to "4"; ipOutros codes as "9".
enum class TIndicadorProcesso : uint8_t { ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipCONFAZ, ipOutros };
// taNenhum is empty; the others code as "08", "10", "12", "14" and "15".
enum class TtpAto : uint8_t { taNenhum, taTermoAcordo, taRegimeEspecial, taAutorizacaoEspecifica, taAjusteSINIEF, taConvenioICMS };
enum class TindISS : uint8_t {
  iiExigivel, iiNaoIncidencia, iiIsencao, iiExportacao, iiImunidade, iiExigSuspDecisaoJudicial, iiExigSuspProcessoAdm
};
// iiSim codes as "1" and iiNao as "2".
enum class TindIncentivo : uint8_t { iiSim, iiNao };
// RTISSNenhum is empty; the regimes code as "1" to "6".
enum class TRegTribISSQN : uint8_t {
  RTISSNenhum, RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais, RTISSCooperativa, RTISSMEI,
  RTISSMEEPP
};

// Each row lists one text per enumerator in declaration order. A missing or extra text shifts
// every later code, because the value itself is the index.
ZEB_TABELA_ENUM(TTipoAmbiente, true, "1", "2")
ZEB_TABELA_ENUM(TTipoImpressao, true, "0", "1", "2", "3", "4", "5")
ZEB_TABELA_ENUM(TTipoEmissao, true, "1", "2", "3", "4", "5", "6", "7", "8", "9")
ZEB_TABELA_ENUM(TTipoNFe, false, "0", "1")
ZEB_TABELA_ENUM(TDestinoOperacao, false, "1", "2", "3")
ZEB_TABELA_ENUM(TConsumidorFinal, false, "0", "1")
ZEB_TABELA_ENUM(TPresencaComprador, false, "0", "1", "2", "3", "4", "5", "9")
ZEB_TABELA_ENUM(TFinalidadeNFe, false, "1", "2", "3", "4", "5", "6")
ZEB_TABELA_ENUM(TindIntermed, false, "", "0", "1")
ZEB_TABELA_ENUM(TCRT, false, "1", "2", "3", "4")
ZEB_TABELA_ENUM(TindIEDest, true, "1", "2", "9")
ZEB_TABELA_ENUM(TtpNFDebito, true, "", "01", "02", "03", "04", "05", "06", "07", "08")
ZEB_TABELA_ENUM(TtpNFCredito, true, "", "01", "02", "03", "04", "05")
ZEB_TABELA_ENUM(TtpEnteGov, true, "", "1", "2", "3", "4")
ZEB_TABELA_ENUM(TtpOperGov, true, "", "1", "2")
ZEB_TABELA_ENUM(TECFModRef, false, "", "2B", "2C", "2D")
ZEB_TABELA_ENUM(TProcessoEmissao, false, "0", "1", "2", "3")
ZEB_TABELA_ENUM(TOrigemMercadoria, true, "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "")
ZEB_TABELA_ENUM(TCSTIcms, true, "", "00", "10", "20", "30", "40", "41", "45", "50", "51", "60", "70", "80", "81",
                "90", "91", "SN", "10part", "90part", "41rep", "60rep", "02", "15", "53", "61", "01", "12", "13", "14",
                "21", "72", "73", "74")
ZEB_TABELA_ENUM(TCSOSNIcms, true, "", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900")
ZEB_TABELA_ENUM(TDeterminacaoBaseIcms, false, "0", "1", "2", "3", "")
ZEB_TABELA_ENUM(TDeterminacaoBaseIcmsST, false, "0", "1", "2", "3", "4", "5", "6")
ZEB_TABELA_ENUM(TMotivoDesoneracaoICMS, false, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16",
                "90")
ZEB_TABELA_ENUM(TMotRedAdRem, false, "", "1", "9")
ZEB_TABELA_ENUM(TIndicadorEx, true, "", "1", "0")
ZEB_TABELA_ENUM(TCstIpi, false, "00", "49", "50", "99", "01", "02", "03", "04", "05", "51", "52", "53", "54", "55")
ZEB_TABELA_ENUM(TCSTPis, true, "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53",
                "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75",
                "98", "99")
ZEB_TABELA_ENUM(TCSTCofins, true, "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53",
                "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75",
                "98", "99")
ZEB_TABELA_ENUM(TCSTIBSCBS, true, "", "000", "010", "011", "200", "220", "221", "222", "400", "410", "510", "515",
                "550", "620", "800", "810", "811", "820", "830")
ZEB_TABELA_ENUM(TIndEscala, false, "S", "N", "")
ZEB_TABELA_ENUM(TIndicadorTotal, false, "1", "0")
ZEB_TABELA_ENUM(TTipoViaTransp, false, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13")
ZEB_TABELA_ENUM(TTipoIntermedio, false, "1", "2", "3")
ZEB_TABELA_ENUM(TModalidadeFrete, false, "0", "1", "2", "3", "4", "9")
ZEB_TABELA_ENUM(TFormaPagamento, false, "01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "15", "16", "17",
                "18", "19", "20", "21", "22", "90", "91", "98", "99")
ZEB_TABELA_ENUM(TtpIntegra, true, "", "1", "2")
ZEB_TABELA_ENUM(TBandeiraCartao, false, "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12",
                "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "99")
ZEB_TABELA_ENUM(TIndicadorPagamento, true, "0", "1", "2", "")
ZEB_TABELA_ENUM(TIndicadorProcesso, false, "0", "1", "2", "3", "4", "9")
ZEB_TABELA_ENUM(TtpAto, false, "", "08", "10", "12", "14", "15")
ZEB_TABELA_ENUM(TindISS, false, "1", "2", "3", "4", "5", "6", "7")
ZEB_TABELA_ENUM(TindIncentivo, false, "1", "2")
ZEB_TABELA_ENUM(TRegTribISSQN, false, "", "1", "2", "3", "4", "5", "6")

// The CST as the XML and the DANFE show it: the sharing (Part) and retained-ST (Rep)
// variants carry the plain code of their group.
inline std::string CodigoCSTIcms(TCSTIcms cst) {
  // Only the four variants are remapped: cstPart10 gives "10" here, where CodigoDe gives "10part".
  // Every other CST goes through the table unchanged.
  switch (cst) {
    case TCSTIcms::cstPart10: return "10";
    case TCSTIcms::cstPart90: return "90";
    case TCSTIcms::cstRep41: return "41";
    case TCSTIcms::cstRep60: return "60";
    default: return CodigoDe(cst);
  }
}

}  // namespace zeb::nfe
