/*
 * Renders the DANFE of an NF-e as a PDF with cairo. Renderizador first measures everything (item
 * columns and row heights, how many duplicates fit, the additional text, the split into pages) and
 * only then draws. The header can therefore print "FOLHA n/total", and Gerar's drawing must follow
 * the same geometry Paginar measured. Page one holds the stub, full header, recipient, invoices,
 * payments, taxes, carrier, items, ISSQN and additional data; later pages hold the header,
 * continued items and continued information. AvaliarEstado picks the protocol box and red marks,
 * and TNFeDANFEPdf names files and writes them through a temporary file.
 */
#include "danfe/danfe_pdf.hpp"

#include <cairo-pdf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/pastas.hpp"
#include "base/texto.hpp"
#include "danfe/codigo_barras.hpp"
#include "danfe/desenho.hpp"
#include "danfe/formatacao.hpp"
#include "danfe/imagem.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/xml/xml_writer.hpp"

namespace fs = std::filesystem;

namespace zeb::danfe {

using nfe::Fixed4;
using nfe::TNFe;

namespace {

// Settings such as LarguraCodProd and AltLinhaComun come in these units: 54 becomes about 14.3 mm.
constexpr double kUnidade = 25.4 / 96.0;  // one report unit (1/96 inch) in mm
constexpr const char* kPortal = "www.nfe.fazenda.gov.br/portal";

// An Id such as "NFe" followed by 44 digits yields its last 44 digits. With fewer digits the key
// is rebuilt from the identification fields.
std::string ChaveDe(const TNFe& n) {
  std::string d = ApenasDigitos(n.infNFe.Id);
  if (d.size() >= 44) return d.substr(d.size() - 44);
  return nfe::ComporChaveAcesso(n.Ide.cUF, n.Ide.dEmi, n.Emit.CNPJCPF, n.Ide.modelo, n.Ide.serie, n.Ide.nNF,
                                std::stoi(nfe::CodigoDe(n.Ide.tpEmis)), n.Ide.cNF);
}

// Empty parts are skipped, so separators never double or dangle: {"Rua A", "", "10"} joined with
// ", " gives "Rua A, 10".
std::string Juntar(const std::vector<std::string>& partes, const std::string& sep) {
  std::string r;
  for (const auto& p : partes) {
    if (p.empty()) continue;
    if (!r.empty()) r += sep;
    r += p;
  }
  return r;
}

// An all-blank string returns empty, since find_last_not_of would have nothing to measure from.
std::string Trim(std::string s) {
  auto ini = s.find_first_not_of(" \t\r\n");
  if (ini == std::string::npos) return "";
  return s.substr(ini, s.find_last_not_of(" \t\r\n") - ini + 1);
}

// Codes not listed fall back to the note's own xPag text, or "Outros" when that is empty.
std::string NomeFormaPagamento(nfe::TFormaPagamento f, const std::string& xPag) {
  using F = nfe::TFormaPagamento;
  switch (f) {
    case F::fpDinheiro: return "Dinheiro";
    case F::fpCheque: return "Cheque";
    case F::fpCartaoCredito: return "Cartão de Crédito";
    case F::fpCartaoDebito: return "Cartão de Débito";
    case F::fpCreditoLoja: return "Crédito Loja";
    case F::fpValeAlimentacao: return "Vale Alimentação";
    case F::fpValeRefeicao: return "Vale Refeição";
    case F::fpValePresente: return "Vale Presente";
    case F::fpValeCombustivel: return "Vale Combustível";
    case F::fpDuplicataMercantil: return "Duplicata Mercantil";
    case F::fpBoletoBancario: return "Boleto Bancário";
    case F::fpDepositoBancario: return "Depósito Bancário";
    case F::fpPagamentoInstantaneo: return "Pagamento Instantâneo (PIX)";
    case F::fpTransfBancario: return "Transferência Bancária";
    case F::fpProgramaFidelidade: return "Programa de Fidelidade";
    case F::fpPagamentoInstantaneoEstatico: return "PIX Estático";
    case F::fpCreditoEmLojaPorDevolucao: return "Crédito em Loja";
    case F::fpFalhaHardware: return "Pagamento Eletrônico não Informado";
    case F::fpSemPagamento: return "Sem Pagamento";
    case F::fpPagamentoPosterior: return "Pagamento Posterior";
    default: return xPag.empty() ? "Outros" : xPag;
  }
}

// Any value not listed prints as "9-Sem Frete".
std::string TextoModalidadeFrete(nfe::TModalidadeFrete m) {
  using M = nfe::TModalidadeFrete;
  switch (m) {
    case M::mfContaEmitente: return "0-Emitente";
    case M::mfContaDestinatario: return "1-Destinatário";
    case M::mfContaTerceiros: return "2-Terceiros";
    case M::mfProprioRemetente: return "3-Próprio Remetente";
    case M::mfProprioDestinatario: return "4-Próprio Destinatário";
    default: return "9-Sem Frete";
  }
}

// One boxed field of a LinhaCampos row: legend on top, value below, optionally bold.
struct CampoLinha {
  std::string legenda, valor;
  double largura = 0;  // 0: shares the width left over
  Alinhamento a = Alinhamento::Esquerda;
  bool negrito = false;
};

// Every cell already formatted as text; altura is the row height in mm worked out in
// PrepararItens.
struct ItemDANFE {
  std::string codigo, descricao, ncm, cst, cfop, unid, quant, vunit, vtotal, vdesc, bc, vicms, vipi, picms, pipi;
  double altura = 0;
};

struct Coluna {
  std::string legenda;
  double largura;
  Alinhamento a;
};

// Both ranges are half-open: [itemIni, itemFim) and [infoIni, infoFim) into itens_ and info_.
struct Pagina {
  size_t itemIni = 0, itemFim = 0;  // items shown on the page
  size_t infoIni = 0, infoFim = 0;  // byte range of the additional information shown
};

// Keeps a negative or huge decimal-places setting from reaching FormatarValor.
int Casas(int c) { return std::clamp(c, 0, 10); }

// Without HoraPelaUF this is simply the machine's current local time.
nfe::DataHora HoraDaImpressao(const ConfiguracaoDANFE& c, const TNFe& n) {
  // The zone the document's own date-times are written in: its state's.
  return c.HoraPelaUF ? nfe::DataHoraTabelaUF(n.Ide.cUF, std::time(nullptr)) : nfe::DataHora::Agora();
}

// Renders one document and is meant for a single Gerar call. It keeps references to the note and
// to the component, which must outlive it, and d_ points into Gerar's stack only while Gerar runs.
class Renderizador {
 public:
  // All geometry is in mm on A4. In portrait with 5/5/7/7 margins, W_ is 200 and yFim_ is 290.
  Renderizador(const TNFe& n, TNFeDANFEPdf& comp)
      : n_(n), comp_(comp), c_(comp.Configuracao), est_(AvaliarEstado(n, comp.NFeCancelada, comp.Protocolo)) {
    paisagem_ = c_.TipoDANFE == TTipoDANFE::tiPaisagem;
    pagW_ = paisagem_ ? 297 : 210;
    pagH_ = paisagem_ ? 210 : 297;
    x0_ = c_.MargemEsquerda;
    y0_ = c_.MargemSuperior;
    W_ = pagW_ - c_.MargemEsquerda - c_.MargemDireita;
    yFim_ = pagH_ - c_.MargemInferior;
    // In landscape W_ becomes 297 - 10 - 20 = 267, and the body starts 20 mm further right.
    if (paisagem_) {  // the receipt stub stands on the left, read from the bottom up
      xStub_ = x0_;
      x0_ += kStubPaisagem + 3;
      W_ -= kStubPaisagem + 3;
    }
    // An AltLinhaComun of 30 gives about 7.94 mm; anything under 12 is raised to 12, about 3.2 mm.
    hc_ = std::max(12, c_.AltLinhaComun) * kUnidade;
    chave_ = ChaveDe(n);
    // A size of 0 or less falls back to 8. Items are 1.5 points smaller (8 gives 6.5) and the info
    // text 1 point smaller, neither going below 4.
    fValor_.pontos = c_.Fonte.TamanhoFonteDemaisCampos > 0 ? c_.Fonte.TamanhoFonteDemaisCampos : 8;
    fItem_.pontos = std::max(4.0, fValor_.pontos - 1.5);
    fInfo_.pontos = c_.Fonte.TamanhoFonteInformacoesComplementares > 0 ? c_.Fonte.TamanhoFonteInformacoesComplementares : 8;
    fInfo_.pontos = std::max(4.0, fInfo_.pontos - 1);
  }

  std::string Gerar(int* paginas);

 private:
  // Fixed heights and widths in mm of the landscape stub, a section title, the issuer box and the
  // footer band.
  static constexpr double kStubPaisagem = 17;
  static constexpr double kTitulo = 3.4;
  static constexpr double kEmitente = 32;
  static constexpr double kRodape = 3.4;

  // preparation
  void PrepararRecursos();
  void PrepararItens();
  void LimitarDuplicatas();
  void PrepararInfo();
  void Paginar();

  // blocks; each returns the y after it
  void Canhoto();
  double Cabecalho(double y, int pagina);
  double Destinatario(double y);
  double Duplicatas(double y, bool desenhar);
  double Pagamentos(double y, bool desenhar);
  double Imposto(double y);
  double Transporte(double y);
  double ISSQN(double y, bool desenhar);
  double Titulo(double y, const std::string& texto, bool desenhar = true);
  double LinhaCampos(double y, const std::vector<CampoLinha>& campos, double altura = 0);
  void Itens(double y, double yLimite, const Pagina& p, bool continuacao);
  void DadosAdicionais(double y, double altura, const Pagina& p);
  void ContinuacaoInfo(double y, double altura, const Pagina& p);
  void Rodape();
  void Marcas(const Retangulo& area);
  void Fundo(const Retangulo& area, const Pagina& p, bool comItens);

  // The issuer box plus the nature-of-operation row and the IE row.
  double AlturaCabecalho() const { return kEmitente + 2 * hc_; }
  // The 16 mm stub plus a 4 mm gap in portrait; in landscape the stub stands at the side and takes
  // no height.
  double AlturaCanhoto() const { return paisagem_ ? 0 : 16 + 4; }
  double AlturaCabecalhoItens() const { return kTitulo + 6; }
  double AlturaAdicionais() const { return kTitulo + (paisagem_ ? 22 : 28); }
  // Zero when nothing about ISSQN is present, so page one reserves no band for it.
  double AlturaISSQN() const { return TemISSQN() ? kTitulo + hc_ : 0; }
  bool TemISSQN() const;
  Retangulo CaixaInfo(double y, double altura) const;

  const TNFe& n_;
  TNFeDANFEPdf& comp_;
  const ConfiguracaoDANFE& c_;
  EstadoDANFE est_;
  // Set and cleared by Gerar; every block and the preparation steps draw or measure through it.
  Desenho* d_ = nullptr;
  bool paisagem_;
  double pagW_, pagH_, x0_, y0_, W_, yFim_, xStub_ = 0, hc_;
  std::string chave_;
  Fonte fValor_{kFonteValores, 8};
  Fonte fItem_{kFonteValores, 6.5};
  Fonte fInfo_{kFonteValores, 7};
  Fonte fTitulo_{kFonteLegendas, 6.5, true};
  Imagem logo_, marcaDagua_;
  CodigoBarras barras_;
  std::vector<ItemDANFE> itens_;
  std::vector<Coluna> colunas_;
  std::string info_;
  std::vector<Pagina> paginas_;
  // Tops of the item block and of the additional-data block on page one, set by Paginar and reused
  // by Gerar.
  double yItensPag1_ = 0, yInfoPag1_ = 0;
  std::string agora_;
  size_t dupsNaPagina_ = 0;  // duplicates in the block; the rest go to the additional information
};

// True when the ISSQN totals or any item carry service data. This decides both the reserved band
// and whether the block is drawn.
bool Renderizador::TemISSQN() const {
  if (!n_.Total.ISSQNtot.vServ.Zero() || !n_.Total.ISSQNtot.vISS.Zero()) return true;
  for (const auto& d : n_.Det)
    if (!d.Imposto.ISSQN.cListServ.empty() || !d.Imposto.ISSQN.vISSQN.Zero()) return true;
  return false;
}

// A key that zint cannot encode throws and aborts the whole PDF. A missing or unreadable logo or
// watermark only adds a warning to the component and leaves the image empty.
void Renderizador::PrepararRecursos() {
  barras_ = GerarCode128(chave_);
  auto carregar = [&](const std::string& arq, Imagem& img, const char* oque) {
    if (arq.empty()) return;
    std::error_code ec;
    if (!fs::is_regular_file(arq, ec)) {
      comp_.Avisos.push_back(std::string(oque) + " não encontrado: " + arq);
      return;
    }
    try {
      img = Imagem::Carregar(arq);
    } catch (const std::exception& e) {
      comp_.Avisos.push_back(e.what());
    }
  };
  carregar(c_.Logo, logo_, "Logo");
  carregar(c_.MarcadAgua, marcaDagua_, "Marca d'água");
}

// Column widths are fixed first because row heights are measured against them. The order of
// colunas_ must match the cell order in Itens.
void Renderizador::PrepararItens() {
  const double larguraCod = std::max(5.0, c_.LarguraCodProd * kUnidade);
  // In landscape the fixed columns are 15% wider and the description takes the rest.
  const double k = paisagem_ ? 1.15 : 1.0;
  const bool simples = n_.Emit.CRT == nfe::TCRT::crtSimplesNacional || n_.Emit.CRT == nfe::TCRT::crtMEI;
  struct Fixa {
    const char* legenda;
    double largura;
  };
  // The fixed widths add up to 128.5 mm. In portrait with W_ 200 and a 54-unit code column (about
  // 14.3 mm), the description gets about 57.2 mm; in landscape about 104.9 mm.
  const Fixa fixas[] = {{"NCM / SH", 12},      {simples ? "CSOSN" : "CST", 7}, {"CFOP", 7},
                        {"UNID.", 7.5},       {"QUANT.", 12},                  {"VALOR UNIT.", 13},
                        {"VALOR TOTAL", 13},  {c_.ImprimeDescPorPercentual ? "DESC. %" : "VALOR DESC.", 10},
                        {"B.CÁLC. ICMS", 12}, {"VALOR ICMS", 11},              {"VALOR IPI", 10},
                        {"ALÍQ. ICMS", 7},    {"ALÍQ. IPI", 7}};
  double somaFixas = 0;
  for (const auto& f : fixas) somaFixas += f.largura * k;
  const double larguraDesc = W_ - larguraCod - somaFixas;
  colunas_.clear();
  // The long legend is used only from 114 units (about 30 mm) up; the description switches at 73
  // units (about 19.3 mm).
  colunas_.push_back({c_.LarguraCodProd < 114 ? "CÓDIGO DO PROD. / SERV." : "CÓDIGO DO PRODUTO / SERVIÇO", larguraCod,
                      Alinhamento::Esquerda});
  colunas_.push_back({larguraDesc / kUnidade < 73 ? "DESCR. PROD. / SERV." : "DESCRIÇÃO DO PRODUTO / SERVIÇO",
                      larguraDesc, Alinhamento::Esquerda});
  for (size_t i = 0; i < std::size(fixas); ++i)
    colunas_.push_back({fixas[i].legenda, fixas[i].largura * k, i < 4 ? Alinhamento::Centro : Alinhamento::Direita});

  const int cq = Casas(c_.CasasDecimais.qCom), cv = Casas(c_.CasasDecimais.vUnCom);
  itens_.clear();
  itens_.reserve(n_.Det.Count());
  for (const auto& det : n_.Det) {
    const auto& p = det.Prod;
    const auto& icms = det.Imposto.ICMS;
    ItemDANFE it;
    // The GTIN is shown when present and not "SEM GTIN"; otherwise the internal product code is
    // shown.
    it.codigo = (!Trim(p.cEAN).empty() && Trim(p.cEAN) != "SEM GTIN") ? Trim(p.cEAN) : p.cProd;
    it.descricao = p.xProd;
    if (!Trim(det.infAdProd).empty()) it.descricao += "\n" + Trim(det.infAdProd);
    it.ncm = p.NCM;
    // The origin digit followed by the CSOSN when one is set, else the CST.
    it.cst = nfe::CodigoDe(icms.orig) +
             (icms.CSOSN != nfe::TCSOSNIcms::csosnVazio ? nfe::CodigoDe(icms.CSOSN) : nfe::CodigoCSTIcms(icms.CST));
    it.cfop = p.CFOP;
    // Both units are stacked in one cell only in the combined mode and only when the taxable unit
    // differs from the commercial one.
    const bool dois = c_.ImprimeValor == TImprimirUnidQtdeValor::iuComercialETributavel && !Trim(p.uTrib).empty() &&
                      Trim(p.uCom) != Trim(p.uTrib);
    if (c_.ImprimeValor == TImprimirUnidQtdeValor::iuTributavel && !Trim(p.uTrib).empty()) {
      it.unid = p.uTrib;
      it.quant = FormatarValor(p.qTrib, cq);
      it.vunit = FormatarValor(p.vUnTrib, cv);
    } else {
      it.unid = p.uCom;
      it.quant = FormatarValor(p.qCom, cq);
      it.vunit = FormatarValor(p.vUnCom, cv);
      if (dois) {
        it.unid += "\n" + p.uTrib;
        it.quant += "\n" + FormatarValor(p.qTrib, cq);
        it.vunit += "\n" + FormatarValor(p.vUnTrib, cv);
      }
    }
    // ImprimeTotalLiquido prints vProd minus the item discount: 100 with 10 off shows 90.
    it.vtotal = FormatarValor(c_.ImprimeTotalLiquido ? p.vProd - p.vDesc : p.vProd, 2);
    if (c_.ImprimeDescPorPercentual)
      it.vdesc = p.vProd.Zero() ? FormatarValor(0.0, 2) : FormatarValor(p.vDesc.ToDouble() * 100 / p.vProd.ToDouble(), 2);
    else
      it.vdesc = FormatarValor(p.vDesc, 2);
    it.bc = FormatarValor(icms.vBC, 2);
    it.vicms = FormatarValor(icms.vICMS, 2);
    it.vipi = FormatarValor(det.Imposto.IPI.vIPI, 2);
    it.picms = FormatarValor(icms.pICMS, 2);
    it.pipi = FormatarValor(det.Imposto.IPI.pIPI, 2);
    // Row height: the tallest wrapped cell (description, code, two-line units).
    double h = d_->AlturaTexto(it.descricao, fItem_, colunas_[1].largura - 1.0);
    h = std::max(h, d_->AlturaTexto(it.codigo, fItem_, colunas_[0].largura - 1.0));
    h = std::max(h, d_->AlturaTexto(it.quant, fItem_, -1));
    // The 0.8 mm matches the 0.4 mm top and bottom insets that Itens uses when drawing each cell.
    it.altura = h + 0.8;
    itens_.push_back(std::move(it));
  }
}

// The duplicates block may not push the item area off the first page (many duplicates in
// landscape): what does not fit is listed in the additional information instead.
void Renderizador::LimitarDuplicatas() {
  // No more than 60 duplicates are shown, and none when ExibeCampoFatura is off; the space check
  // below may cut this further.
  const size_t total = c_.ExibeCampoFatura ? n_.Cobr.Dup.Count() : 0;
  dupsNaPagina_ = std::min<size_t>(total, 60);
  if (total == 0) return;
  // Each duplicate box is 25 mm wide, so a 200 mm body fits 8 per row.
  const int porLinha = std::max(1, static_cast<int>(W_ / 25));
  // Walks page one down to the item area the way Paginar does: stub, header, recipient, measured
  // payments, taxes and carrier.
  double y = Pagamentos(y0_ + AlturaCanhoto() + AlturaCabecalho() + kTitulo + 3 * hc_, false);
  y += kTitulo + 2 * hc_ + kTitulo + 3 * hc_;
  const double fundo1 = yFim_ - kRodape - AlturaAdicionais() - AlturaISSQN();
  // The room left once the item header, a 10 mm reserve and the duplicates title are taken away.
  const double livre = fundo1 - y - AlturaCabecalhoItens() - 10 - kTitulo;
  // Each duplicate row is 8 mm, with at least one row. 50 mm free and 8 per row allow 48
  // duplicates.
  const size_t linhas = static_cast<size_t>(std::max(1.0, std::floor(livre / 8)));
  dupsNaPagina_ = std::min(dupsNaPagina_, linhas * porLinha);
}

// Builds the additional text in this order: contingency lines, duplicates that did not fit,
// infCpl, each obsCont as "campo: texto", then the fisco text. Juntar drops empty parts.
void Renderizador::PrepararInfo() {
  std::vector<std::string> partes = est_.contingencia;
  if (c_.ExibeCampoFatura && dupsNaPagina_ < n_.Cobr.Dup.Count()) {
    std::vector<std::string> resto;
    for (size_t k = dupsNaPagina_; k < n_.Cobr.Dup.Count(); ++k) {
      const auto& d = n_.Cobr.Dup[k];
      resto.push_back("Num. " + d.nDup + " Venc. " + FormatarData(d.dVenc) + " Valor R$ " + FormatarValor(d.vDup, 2));
    }
    partes.push_back("Duplicatas: " + Juntar(resto, "; "));
  }
  partes.push_back(Trim(n_.InfAdic.infCpl));
  for (const auto& o : n_.InfAdic.obsCont) partes.push_back(Juntar({Trim(o.xCampo), Trim(o.xTexto)}, ": "));
  if (!Trim(n_.InfAdic.infAdFisco).empty()) partes.push_back("Inf. ao Fisco: " + Trim(n_.InfAdic.infAdFisco));
  info_ = Juntar(partes, "\n");
}

// The text area inside the "INFORMAÇÕES COMPLEMENTARES" field: 68% of the body width in portrait,
// 75% in landscape, below the title and a 2.3 mm legend. Paginar measures with this same box, so
// the byte counts it finds are what DadosAdicionais draws.
Retangulo Renderizador::CaixaInfo(double y, double altura) const {
  const double largura = W_ * (paisagem_ ? 0.75 : 0.68);
  const double legenda = 2.3;
  return {x0_ + 0.8, y + kTitulo + legenda, largura - 1.6, altura - kTitulo - legenda - 0.4};
}

// Must mirror the vertical layout Gerar draws on page one; if a block's height changes in one
// place, the split into pages and the drawing disagree.
void Renderizador::Paginar() {
  paginas_.clear();
  // First page: everything down to the items, then items, ISSQN, additional data, footer.
  double y = y0_ + AlturaCanhoto() + AlturaCabecalho();
  y += kTitulo + 3 * hc_;          // recipient
  y = Duplicatas(y, false);
  y = Pagamentos(y, false);
  y += kTitulo + 2 * hc_;          // taxes
  y += kTitulo + 3 * hc_;          // carrier
  yItensPag1_ = y;
  const double fundo1 = yFim_ - kRodape - AlturaAdicionais() - AlturaISSQN();
  yInfoPag1_ = yFim_ - kRodape - AlturaAdicionais();

  Pagina p;
  double yi = y + AlturaCabecalhoItens();
  size_t i = 0;
  while (i < itens_.size() && yi + itens_[i].altura <= fundo1) yi += itens_[i++].altura;
  p.itemFim = i;
  // With false, TextoCorrido only measures and returns how many bytes of info_ fit.
  size_t info = d_->TextoCorrido(CaixaInfo(yInfoPag1_, AlturaAdicionais()), info_, fInfo_, false);
  p.infoFim = info;
  paginas_.push_back(p);

  const double topo = y0_ + AlturaCabecalho();
  const double fundo = yFim_ - kRodape;
  // Adds continuation pages until every item and every byte of info_ is placed.
  while (i < itens_.size() || info < info_.size()) {
    Pagina q;
    q.itemIni = i;
    double yy = topo;
    if (i < itens_.size()) {
      yy += AlturaCabecalhoItens();
      size_t ini = i;
      while (i < itens_.size() && (yy + itens_[i].altura <= fundo || i == ini)) yy += itens_[i++].altura;
    }
    q.itemFim = i;
    q.infoIni = q.infoFim = info;
    // Information continues only after the last item, and only if at least a title plus 12 mm
    // remain; otherwise it goes to the next page.
    if (i >= itens_.size() && info < info_.size() && fundo - yy >= kTitulo + 12) {
      Retangulo r = CaixaInfo(yy + 1, fundo - yy - 1);
      // Continuation pages have no fisco column, so the text spans the whole body.
      r.w = W_ - 1.6;
      size_t fim = info + d_->TextoCorrido(r, std::string_view(info_).substr(info), fInfo_, false);
      if (fim == info) fim = info_.size();  // a line taller than a page: stop rather than loop
      q.infoFim = fim;
      info = fim;
    }
    paginas_.push_back(q);
  }
}

// Returns the y below the title; with desenhar false it only advances, for measuring.
double Renderizador::Titulo(double y, const std::string& texto, bool desenhar) {
  if (desenhar) d_->Rotulo({x0_, y + 0.3, W_, kTitulo - 0.3}, texto, fTitulo_, Alinhamento::Esquerda, Vertical::Meio);
  return y + kTitulo;
}

// Fields with width 0 share what the fixed ones leave. In a 200 mm row with widths {0, 42, 30},
// the flexible field gets 128 mm.
double Renderizador::LinhaCampos(double y, const std::vector<CampoLinha>& campos, double altura) {
  if (altura <= 0) altura = hc_;
  double fixas = 0;
  int flex = 0;
  for (const auto& c : campos) {
    fixas += c.largura;
    if (c.largura <= 0) ++flex;
  }
  const double resto = flex ? (W_ - fixas) / flex : 0;
  double x = x0_;
  for (size_t k = 0; k < campos.size(); ++k) {
    const auto& c = campos[k];
    double w = c.largura > 0 ? c.largura : resto;
    if (k + 1 == campos.size()) w = x0_ + W_ - x;  // no gap from rounding at the right edge
    Fonte f = fValor_;
    f.negrito = c.negrito;
    d_->Campo({x, y, w, altura}, c.legenda, c.valor, c.a, &f);
    x += w;
  }
  return y + altura;
}

// In landscape the stub is drawn rotated -90° about the lower left of its strip, so its length
// runs along the page height. The save/restore keeps the rotation from reaching the rest of the
// page.
void Renderizador::Canhoto() {
  cairo_t* cr = d_->Contexto();
  double largura = W_, x = x0_, y = y0_;
  const double altura = 16;
  cairo_save(cr);
  if (paisagem_) {
    // Landscape with 7 mm top and bottom margins gives a stub 196 mm long.
    largura = yFim_ - y0_;
    cairo_translate(cr, xStub_, yFim_);
    cairo_rotate(cr, -M_PI / 2);
    x = 0;
    y = 0;
  }
  const double wNum = 40;
  const double wTexto = largura - wNum;
  const auto& dest = n_.Dest;
  std::string recebemos = "RECEBEMOS DE " + n_.Emit.xNome +
                          " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO. "
                          "EMISSÃO: " + FormatarData(n_.Ide.dEmi) +
                          " VALOR TOTAL: R$ " + FormatarValor(n_.Total.ICMSTot.vNF, 2) + " DESTINATÁRIO: " + dest.xNome;
  Retangulo r1{x, y, wTexto, altura / 2};
  d_->Caixa(r1);
  d_->Texto({x + 0.6, y + 0.3, wTexto - 1.2, altura / 2 - 0.6}, recebemos, {kFonteLegendas, 6.0});
  Fonte f = fValor_;
  d_->Campo({x, y + altura / 2, 40, altura / 2}, "DATA DE RECEBIMENTO", "", Alinhamento::Esquerda, &f);
  d_->Campo({x + 40, y + altura / 2, wTexto - 40, altura / 2}, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "",
            Alinhamento::Esquerda, &f);
  Retangulo rn{x + wTexto, y, wNum, altura};
  d_->Caixa(rn);
  d_->Rotulo({rn.x, y + 0.8, wNum, 6}, "NF-e", {kFonteValores, 13, true}, Alinhamento::Centro, Vertical::Meio);
  d_->Texto({rn.x, y + 7.2, wNum, 4}, "Nº " + FormatarNumeroNota(n_.Ide.nNF), {kFonteValores, 8.5, true},
            Alinhamento::Centro, Vertical::Meio);
  d_->Texto({rn.x, y + 11.2, wNum, 4}, "SÉRIE " + std::to_string(n_.Ide.serie), {kFonteValores, 8.5, true},
            Alinhamento::Centro, Vertical::Meio);
  cairo_restore(cr);
  // The cut line runs 1.5 mm beyond the landscape strip, or 2 mm below the portrait stub.
  if (paisagem_)
    d_->Linha(xStub_ + altura + 1.5, y0_, xStub_ + altura + 1.5, yFim_, 0.2, true);
  else
    d_->Linha(x0_, y0_ + altura + 2, x0_ + W_, y0_ + altura + 2, 0.2, true);
}

// Three boxes side by side: issuer (what 86 + 34 mm leave, 80 mm in portrait), DANFE and access
// key. Then come the nature/protocol row and the IE row, for AlturaCabecalho in all.
double Renderizador::Cabecalho(double y, int pagina) {
  const double wChave = 86, wDanfe = 34;
  const double wEmit = W_ - wChave - wDanfe;
  // Issuer
  Retangulo re{x0_, y, wEmit, kEmitente};
  d_->Caixa(re);
  d_->Rotulo({re.x + 0.6, y + 0.3, wEmit - 1.2, 2.2}, "IDENTIFICAÇAO DO EMITENTE", d_->fonteLegenda);
  const bool temLogo = !logo_.Vazia();
  std::vector<std::string> endereco;
  const auto& ee = n_.Emit.EnderEmit;
  endereco.push_back(Juntar({Juntar({ee.xLgr, ee.nro}, ", "), ee.xCpl}, " - "));
  // A zero CEP leaves out the CEP part.
  endereco.push_back(Juntar({ee.xBairro, ee.CEP ? "CEP " + FormatarCEP(ee.CEP) : ""}, " - "));
  endereco.push_back(Juntar({Juntar({ee.xMun, ee.UF}, " - "), ee.fone.empty() ? "" : "Fone: " + FormatarFone(ee.fone)},
                            "  "));
  if (!c_.Site.empty()) endereco.push_back(c_.Site);
  if (!c_.Email.empty()) endereco.push_back(c_.Email);
  const std::string textoEndereco = Juntar(endereco, "\n");
  Fonte fRazao{kFonteValores, c_.Fonte.TamanhoFonteRazaoSocial > 0 ? double(c_.Fonte.TamanhoFonteRazaoSocial) : 8.0,
               true};
  Fonte fEnd{kFonteValores, c_.Fonte.TamanhoFonteEndereco > 0 ? double(c_.Fonte.TamanhoFonteEndereco) : 7.0};
  // The expanded logo is capped at 268 × 101 units, about 70.9 × 26.7 mm, below the box legend.
  if (temLogo && c_.ExpandeLogoMarca) {
    // The logo takes the whole box; name and address are left out.
    Retangulo rl{re.x + 2 * kUnidade, y + 14 * kUnidade, std::min(268 * kUnidade, wEmit - 4 * kUnidade),
                 std::min(101 * kUnidade, kEmitente - 14 * kUnidade - 0.5)};
    logo_.Desenhar(d_->Contexto(), rl);
  } else {
    double xt = re.x + 1, wt = wEmit - 2;
    if (temLogo) {
      // The logo is a square beside the text. For an 80 mm issuer box the side is min(27.5, 28.8)
      // = 27.5 mm.
      const double lado = std::min(kEmitente - 4.5, wEmit * 0.36);
      logo_.Desenhar(d_->Contexto(), {re.x + 1, y + 3, lado, lado});
      xt = re.x + 2 + lado;
      wt = wEmit - lado - 3;
    }
    d_->Texto({xt, y + 3, wt, 9}, n_.Emit.xNome, fRazao, Alinhamento::Centro, Vertical::Meio, 5);
    d_->Texto({xt, y + 12.5, wt, kEmitente - 13}, textoEndereco, fEnd, Alinhamento::Centro, Vertical::Topo, 4);
  }
  // DANFE box
  const double xd = x0_ + wEmit;
  d_->Caixa({xd, y, wDanfe, kEmitente});
  d_->Rotulo({xd, y + 0.8, wDanfe, 5}, "DANFE", {kFonteValores, 13, true}, Alinhamento::Centro, Vertical::Meio);
  d_->Rotulo({xd + 1, y + 6, wDanfe - 2, 5.2}, "DOCUMENTO AUXILIAR DA\nNOTA FISCAL ELETRÔNICA", {kFonteLegendas, 6.5},
             Alinhamento::Centro, Vertical::Meio);
  d_->Rotulo({xd + 2.5, y + 12, 19, 6.5}, "0 - ENTRADA\n1 - SAÍDA", {kFonteLegendas, 7}, Alinhamento::Esquerda,
             Vertical::Meio);
  Retangulo rtp{xd + wDanfe - 10, y + 12.3, 6, 6};
  d_->Caixa(rtp);
  d_->Texto(rtp, nfe::CodigoDe(n_.Ide.tpNF), {kFonteValores, 12, true}, Alinhamento::Centro, Vertical::Meio);
  d_->Texto({xd, y + 19.3, wDanfe, 3.8}, "Nº " + FormatarNumeroNota(n_.Ide.nNF), {kFonteValores, 8.5, true},
            Alinhamento::Centro, Vertical::Meio);
  d_->Texto({xd, y + 23.1, wDanfe, 3.8}, "SÉRIE " + std::to_string(n_.Ide.serie), {kFonteValores, 8.5, true},
            Alinhamento::Centro, Vertical::Meio);
  // The total comes from paginas_, so Paginar must have run before any header is drawn.
  d_->Texto({xd, y + 27.2, wDanfe, 3.8},
            "FOLHA " + std::to_string(pagina) + "/" + std::to_string(paginas_.size()), {kFonteValores, 7.5},
            Alinhamento::Centro, Vertical::Meio);
  // Access key: bar code, digits, where to check it
  const double xc = xd + wDanfe;
  Retangulo rb{xc, y, wChave, 12.5};
  d_->Caixa(rb);
  DesenharCodigoBarras(d_->Contexto(), barras_, {rb.x + 1, rb.y + 1.2, rb.w - 2, rb.h - 2.4});
  const Fonte fChave{kFonteValores, 8.5, true};
  d_->Campo({xc, y + 12.5, wChave, 7}, "CHAVE DE ACESSO", FormatarChave(chave_), Alinhamento::Centro, &fChave);
  Retangulo rcons{xc, y + 19.5, wChave, kEmitente - 19.5};
  d_->Caixa(rcons);
  d_->Texto({rcons.x + 1, rcons.y + 0.5, rcons.w - 2, rcons.h - 1},
            std::string("Consulta de autenticidade no portal nacional da NF-e\n") + kPortal +
                "\nou no site da Sefaz Autorizadora",
            {kFonteValores, 8}, Alinhamento::Centro, Vertical::Meio);
  y += kEmitente;
  // Nature of the operation and protocol
  {
    Fonte f = fValor_;
    d_->Campo({x0_, y, W_ - wChave, hc_}, "NATUREZA DE OPERAÇÃO", n_.Ide.natOp, Alinhamento::Esquerda, &f);
    Retangulo rp{x0_ + W_ - wChave, y, wChave, hc_};
    // With a protocol legend the box shows legend and value. Otherwise it shows the status text in
    // bold, such as the warning for a note not sent.
    if (!est_.legendaProtocolo.empty()) {
      Fonte fp = fValor_;
      fp.negrito = true;
      d_->Campo(rp, est_.legendaProtocolo, est_.valorProtocolo, Alinhamento::Centro, &fp);
    } else {
      d_->Caixa(rp);
      d_->Texto({rp.x + 0.6, rp.y + 0.3, rp.w - 1.2, rp.h - 0.6}, est_.textoStatus, {kFonteValores, 9, true},
                Alinhamento::Centro, Vertical::Meio);
    }
    y += hc_;
  }
  // The row's return value is not needed: it equals y + hc_, which is returned.
  LinhaCampos(y, {{"INSCRIÇÃO ESTADUAL", n_.Emit.IE},
                  {"INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", n_.Emit.IEST},
                  {"CNPJ / CPF", FormatarCNPJCPF(n_.Emit.CNPJCPF)}});
  return y + hc_;
}

// A foreign recipient without CNPJ/CPF shows idEstrangeiro. The exit hour comes from hSaiEnt when
// it has a time, else from dSaiEnt. It is left blank when neither gives a date or time.
double Renderizador::Destinatario(double y) {
  const auto& d = n_.Dest;
  const auto& e = d.EnderDest;
  y = Titulo(y, "DESTINATÁRIO / REMETENTE");
  std::string doc = d.CNPJCPF.empty() ? d.idEstrangeiro : FormatarCNPJCPF(d.CNPJCPF);
  const nfe::DataHora& saida = n_.Ide.dSaiEnt;
  nfe::DataHora hora = n_.Ide.hSaiEnt.TemHora() ? n_.Ide.hSaiEnt : saida;
  y = LinhaCampos(y, {{"NOME / RAZÃO SOCIAL", d.xNome},
                      {"CNPJ / CPF", doc, 42, Alinhamento::Centro},
                      {"DATA DA EMISSÃO", FormatarData(n_.Ide.dEmi), 30, Alinhamento::Centro}});
  y = LinhaCampos(y, {{"ENDEREÇO", Juntar({Juntar({e.xLgr, e.nro}, ", "), e.xCpl}, " - ")},
                      {"BAIRRO / DISTRITO", e.xBairro, 42},
                      {"CEP", FormatarCEP(e.CEP), 22, Alinhamento::Centro},
                      {"DATA SAÍDA / ENTRADA", FormatarData(saida), 30, Alinhamento::Centro}});
  y = LinhaCampos(y, {{"MUNICÍPIO", e.xMun},
                      {"FONE / FAX", FormatarFone(e.fone), 32},
                      {"UF", e.UF, 10, Alinhamento::Centro},
                      {"INSCRIÇÃO ESTADUAL", d.IE, 42},
                      {"HORA DA SAÍDA", saida.TemData() || hora.TemHora() ? FormatarHora(hora) : "", 30,
                       Alinhamento::Centro}});
  return y;
}

// Draws only the first dupsNaPagina_ duplicates. Measuring returns the same height Paginar adds:
// 10 duplicates at 8 per row make 2 rows, so kTitulo + 16 mm.
double Renderizador::Duplicatas(double y, bool desenhar) {
  const size_t total = dupsNaPagina_;
  if (total == 0) return y;
  const int porLinha = std::max(1, static_cast<int>(W_ / 25));
  const double w = W_ / porLinha, h = 8;
  const size_t linhas = (total + porLinha - 1) / porLinha;
  if (!desenhar) return y + kTitulo + linhas * h;
  y = Titulo(y, "FATURA / DUPLICATAS");
  Fonte f{kFonteValores, std::min(7.0, fValor_.pontos)};
  for (size_t k = 0; k < total; ++k) {
    const auto& dup = n_.Cobr.Dup[k];
    Retangulo r{x0_ + (k % porLinha) * w, y + (k / porLinha) * h, w, h};
    d_->Caixa(r);
    d_->Texto({r.x + 0.8, r.y + 0.4, r.w - 1.6, r.h - 0.8},
              "Num. " + dup.nDup + "\nVenc. " + FormatarData(dup.dVenc) + "\nValor R$ " + FormatarValor(dup.vDup, 2), f,
              Alinhamento::Esquerda, Vertical::Meio);
  }
  return y + linhas * h;
}

double Renderizador::Pagamentos(double y, bool desenhar) {
  // Only in the eipQuadro mode and when the note has payments; each box is 40 mm wide, 5 per row
  // in portrait.
  if (c_.ExibeCampoDePagamento != TInformacoesDePagamento::eipQuadro || n_.pag.Vazia()) return y;
  const size_t total = n_.pag.Count();
  const int porLinha = std::max(1, static_cast<int>(W_ / 40));
  const size_t linhas = (total + porLinha - 1) / porLinha;
  if (!desenhar) return y + kTitulo + linhas * hc_;
  y = Titulo(y, "PAGAMENTO");
  const double w = W_ / porLinha;
  for (size_t k = 0; k < total; ++k) {
    const auto& p = n_.pag[k];
    Fonte f = fValor_;
    d_->Campo({x0_ + (k % porLinha) * w, y + (k / porLinha) * hc_, w, hc_}, NomeFormaPagamento(p.tPag, p.xPag),
              "R$ " + FormatarValor(p.vPag, 2), Alinhamento::Direita, &f);
  }
  return y + linhas * hc_;
}

// Both rows have six flexible fields, so each takes a sixth of the width; the note total is bold.
double Renderizador::Imposto(double y) {
  const auto& t = n_.Total.ICMSTot;
  auto v = [](Fixed4 x) { return FormatarValor(x, 2); };
  const auto D = Alinhamento::Direita;
  y = Titulo(y, "CÁLCULO DO IMPOSTO");
  y = LinhaCampos(y, {{"BASE DE CÁLC. DO ICMS", v(t.vBC), 0, D},
                      {"VALOR DO ICMS", v(t.vICMS), 0, D},
                      {"BASE DE CÁLC. ICMS S.T.", v(t.vBCST), 0, D},
                      {"VALOR DO ICMS SUBST.", v(t.vST), 0, D},
                      {"VALOR APROX. DOS TRIBUTOS", v(t.vTotTrib), 0, D},
                      {"V. TOTAL PRODUTOS", v(t.vProd), 0, D}});
  y = LinhaCampos(y, {{"VALOR DO FRETE", v(t.vFrete), 0, D},
                      {"VALOR DO SEGURO", v(t.vSeg), 0, D},
                      {"DESCONTO", v(t.vDesc), 0, D},
                      {"OUTRAS DESPESAS", v(t.vOutro), 0, D},
                      {"VALOR TOTAL IPI", v(t.vIPI), 0, D},
                      {"V. TOTAL DA NOTA", v(t.vNF), 0, D, true}});
  return y;
}

double Renderizador::Transporte(double y) {
  const auto& tr = n_.Transp;
  const auto& t = tr.Transporta;
  const auto C = Alinhamento::Centro, D = Alinhamento::Direita;
  y = Titulo(y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
  y = LinhaCampos(y, {{"NOME / RAZÃO SOCIAL", t.xNome},
                      {"FRETE POR CONTA", TextoModalidadeFrete(tr.modFrete), 30, C},
                      {"CÓDIGO ANTT", tr.veicTransp.RNTC, 22, C},
                      {"PLACA DO VEÍCULO", tr.veicTransp.placa, 22, C},
                      {"UF", tr.veicTransp.UF, 10, C},
                      {"CNPJ / CPF", FormatarCNPJCPF(t.CNPJCPF), 42, C}});
  y = LinhaCampos(y, {{"ENDEREÇO", t.xEnder},
                      {"MUNICÍPIO", t.xMun, 54},
                      {"UF", t.UF, 10, C},
                      {"INSCRIÇÃO ESTADUAL", t.IE, 42}});
  // Volumes are added up (quantity and both weights); species, brand and numbering take the first
  // non-empty value.
  long qVol = 0;
  Fixed4 pesoB, pesoL;
  std::string esp, marca, nVol;
  for (const auto& vol : tr.Vol) {
    qVol += vol.qVol;
    pesoB += vol.pesoB;
    pesoL += vol.pesoL;
    if (esp.empty()) esp = vol.esp;
    if (marca.empty()) marca = vol.marca;
    if (nVol.empty()) nVol = vol.nVol;
  }
  // With no volumes the numeric fields stay blank rather than showing zeros.
  const bool temVol = !tr.Vol.Vazia();
  y = LinhaCampos(y, {{"QUANTIDADE", temVol ? std::to_string(qVol) : "", 22, D},
                      {"ESPÉCIE", esp},
                      {"MARCA", marca},
                      {"NUMERAÇÃO", nVol},
                      {"PESO BRUTO", temVol ? FormatarValor(pesoB, 3) : "", 0, D},
                      {"PESO LÍQUIDO", temVol ? FormatarValor(pesoL, 3) : "", 0, D}});
  return y;
}

// yLimite is the bottom of the item area. The frame and column rules reach it even when the rows
// end earlier.
void Renderizador::Itens(double y, double yLimite, const Pagina& p, bool continuacao) {
  y = Titulo(y, continuacao ? "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS" : "DADOS DO PRODUTO / SERVIÇOS");
  const double hCab = AlturaCabecalhoItens() - kTitulo;
  Fonte fCab = d_->fonteLegenda;
  double x = x0_;
  for (const auto& c : colunas_) {
    Retangulo r{x, y, c.largura, hCab};
    d_->Caixa(r);
    d_->Rotulo({r.x + 0.3, r.y + 0.2, r.w - 0.6, r.h - 0.4}, c.legenda, fCab, Alinhamento::Centro, Vertical::Meio, 3.0);
    x += c.largura;
  }
  y += hCab;
  const double yIni = y;
  for (size_t k = p.itemIni; k < p.itemFim; ++k) {
    const auto& it = itens_[k];
    const std::string* cel[] = {&it.codigo, &it.descricao, &it.ncm,    &it.cst,   &it.cfop,  &it.unid,
                                &it.quant,  &it.vunit,     &it.vtotal, &it.vdesc, &it.bc,    &it.vicms,
                                &it.vipi,   &it.picms,     &it.pipi};
    x = x0_;
    // Clipped to the limit, for a single row taller than the space left.
    const double h = std::min(it.altura, yLimite - y);
    for (size_t c = 0; c < colunas_.size(); ++c) {
      d_->Texto({x + 0.5, y + 0.4, colunas_[c].largura - 1.0, h - 0.8}, *cel[c], fItem_, colunas_[c].a,
                Vertical::Topo, 3.0);
      x += colunas_[c].largura;
    }
    y += h;
    // A thin grey rule between rows, none after the last.
    if (k + 1 < p.itemFim) {
      cairo_save(d_->Contexto());
      cairo_set_source_rgb(d_->Contexto(), 0.6, 0.6, 0.6);
      cairo_set_line_width(d_->Contexto(), 0.08);
      cairo_move_to(d_->Contexto(), x0_, y);
      cairo_line_to(d_->Contexto(), x0_ + W_, y);
      cairo_stroke(d_->Contexto());
      cairo_restore(d_->Contexto());
    }
  }
  // Frame and column rules down to the end of the item area.
  const double yFimItens = yLimite;
  d_->Caixa({x0_, yIni, W_, yFimItens - yIni});
  x = x0_;
  for (size_t c = 0; c + 1 < colunas_.size(); ++c) {
    x += colunas_[c].largura;
    d_->Linha(x, yIni, x, yFimItens);
  }
}

// Drawn in the band reserved at the foot of page one; with no ISSQN data nothing is drawn,
// matching the zero height AlturaISSQN reserves.
double Renderizador::ISSQN(double y, bool desenhar) {
  if (!TemISSQN()) return y;
  const auto& t = n_.Total.ISSQNtot;
  const auto D = Alinhamento::Direita;
  y = Titulo(y, "CÁLCULO DO ISSQN");
  return LinhaCampos(y, {{"INSCRIÇÃO MUNICIPAL", n_.Emit.IM},
                         {"VALOR TOTAL DOS SERVIÇOS", FormatarValor(t.vServ, 2), 0, D},
                         {"BASE DE CÁLCULO DO ISSQN", FormatarValor(t.vBC, 2), 0, D},
                         {"VALOR DO ISSQN", FormatarValor(t.vISS, 2), 0, D}});
}

void Renderizador::DadosAdicionais(double y, double altura, const Pagina& p) {
  y = Titulo(y, "DADOS ADICIONAIS");
  const double h = altura - kTitulo;
  const Retangulo ri = CaixaInfo(y - kTitulo, altura);
  // Undoes CaixaInfo's 0.8 mm insets, so the field border wraps the text box. The fisco field gets
  // the rest of the width.
  const double wInfo = ri.w + 1.6;
  d_->Campo({x0_, y, wInfo, h}, "INFORMAÇÕES COMPLEMENTARES", "");
  d_->Campo({x0_ + wInfo, y, W_ - wInfo, h}, "RESERVADO AO FISCO", "");
  d_->TextoCorrido(ri, std::string_view(info_).substr(p.infoIni, p.infoFim - p.infoIni), fInfo_, true);
}

void Renderizador::ContinuacaoInfo(double y, double altura, const Pagina& p) {
  // The 1 mm gap and CaixaInfo(y + 1, altura - 1) reproduce the box Paginar measured for this
  // page.
  y = Titulo(y + 1, "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES");
  Retangulo r = CaixaInfo(y - kTitulo, altura - 1);
  r.w = W_ - 1.6;
  d_->Caixa({x0_, y, W_, altura - 1 - kTitulo});
  d_->TextoCorrido(r, std::string_view(info_).substr(p.infoIni, p.infoFim - p.infoIni), fInfo_, true);
}

// Print time and optional user on the left 60%, the system name on the right 40%.
void Renderizador::Rodape() {
  const double y = yFim_ - kRodape + 0.4;
  std::string esquerda = "DATA / HORA DA IMPRESSÃO: " + agora_;
  if (!comp_.Usuario.empty()) esquerda += " - " + comp_.Usuario;
  Fonte f{kFonteLegendas, 6.0};
  d_->Texto({x0_, y, W_ * 0.6, kRodape - 0.4}, esquerda, f, Alinhamento::Esquerda, Vertical::Meio);
  if (!c_.Sistema.empty())
    d_->Texto({x0_ + W_ * 0.6, y, W_ * 0.4, kRodape - 0.4}, c_.Sistema, {kFonteLegendas, 6.0, false, true},
              Alinhamento::Direita, Vertical::Meio);
}

// Watermark and state marks under the page body. The marks go to the free space below the
// item rows when it is tall enough, so they do not lie over the items.
void Renderizador::Fundo(const Retangulo& area, const Pagina& p, bool comItens) {
  // The watermark goes inside a 5 mm inset, with 0.25 passed to the image drawing.
  if (!marcaDagua_.Vazia()) marcaDagua_.Desenhar(d_->Contexto(), {area.x + 5, area.y + 5, area.w - 10, area.h - 10}, 0.25);
  Retangulo livre = area;
  if (comItens) {
    double usado = AlturaCabecalhoItens();
    for (size_t k = p.itemIni; k < p.itemFim; ++k) usado += itens_[k].altura;
    // The marks move below the rows only if at least 16 mm per mark remain there; otherwise they
    // cover the whole area.
    if (area.h - usado >= 16.0 * est_.marcas.size()) {
      livre.y += usado;
      livre.h -= usado;
    }
  }
  Marcas(livre);
}

void Renderizador::Marcas(const Retangulo& area) {
  if (est_.marcas.empty() || area.h < 8) return;
  // Each mark is at most 24 mm tall and the group is centred: two marks in 100 mm take 24 mm each,
  // starting 26 mm down.
  const double hCada = std::min(24.0, area.h / est_.marcas.size());
  double y = area.y + (area.h - hCada * est_.marcas.size()) / 2;
  // Light red behind the content, so the fields stay readable through it.
  d_->CorTexto(0.85, 0.2, 0.2, 0.35);
  for (const auto& m : est_.marcas) {
    d_->Texto({area.x + 6, y + 1, area.w - 12, hCada - 2}, m, {kFonteLegendas, 30, true}, Alinhamento::Centro,
              Vertical::Meio, 8);
    y += hCada;
  }
  // Resets to opaque black, or every later text on the page would be drawn in the mark colour.
  d_->CorTexto(0, 0, 0);
}

// Writes the PDF into a string through cairo's stream callback. Any exception from the drawing is
// held until the context and surface are released, then thrown again.
std::string Renderizador::Gerar(int* paginas) {
  std::string saida;
  auto escrever = [](void* closure, const unsigned char* dados, unsigned int n) -> cairo_status_t {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(dados), n);
    return CAIRO_STATUS_SUCCESS;
  };
  // The page size in mm is converted to the points a PDF surface expects.
  cairo_surface_t* sup = cairo_pdf_surface_create_for_stream(escrever, &saida, pagW_ * kPontoPorMm, pagH_ * kPontoPorMm);
  std::string titulo = "DANFE - Nota fiscal nº " + FormatarNumeroNota(n_.Ide.nNF);
  std::string assunto = "Número: " + FormatarNumeroNota(n_.Ide.nNF) + "; Data de emissão: " + FormatarData(n_.Ide.dEmi) +
                        "; Destinatário: " + n_.Dest.xNome + "; CNPJ: " + FormatarCNPJCPF(n_.Dest.CNPJCPF) +
                        "; Valor total: " + FormatarValor(n_.Total.ICMSTot.vNF, 2);
  cairo_pdf_surface_set_metadata(sup, CAIRO_PDF_METADATA_TITLE, titulo.c_str());
  cairo_pdf_surface_set_metadata(sup, CAIRO_PDF_METADATA_SUBJECT, assunto.c_str());
  cairo_pdf_surface_set_metadata(sup, CAIRO_PDF_METADATA_AUTHOR, n_.Emit.xNome.c_str());
  cairo_pdf_surface_set_metadata(sup, CAIRO_PDF_METADATA_CREATOR, "ZebNFe");
  cairo_t* cr = cairo_create(sup);
  std::string erro;
  try {
    Desenho d(cr);
    d_ = &d;
    d.fonteValor = fValor_;
    agora_ = FormatarDataHora(HoraDaImpressao(c_, n_));
    // The order matters. Items need d_ to measure, duplicates must be limited before the info text
    // collects the rest, and Paginar needs both.
    PrepararRecursos();
    PrepararItens();
    LimitarDuplicatas();
    PrepararInfo();
    Paginar();
    for (size_t pg = 0; pg < paginas_.size(); ++pg) {
      const Pagina& p = paginas_[pg];
      if (pg == 0) {
        const double fundoItens = yFim_ - kRodape - AlturaAdicionais() - AlturaISSQN();
        // The background comes first, so the watermark and marks lie under the content.
        Fundo({x0_, yItensPag1_, W_, fundoItens - yItensPag1_}, p, true);
        Canhoto();
        // The blocks run in the same order and with the same heights Paginar measured.
        double y = Cabecalho(y0_ + AlturaCanhoto(), 1);
        y = Destinatario(y);
        y = Duplicatas(y, true);
        y = Pagamentos(y, true);
        y = Imposto(y);
        y = Transporte(y);
        Itens(y, fundoItens, p, false);
        ISSQN(fundoItens, true);
        DadosAdicionais(yInfoPag1_, AlturaAdicionais(), p);
      } else {
        const double topo = y0_ + AlturaCabecalho();
        const double fundo = yFim_ - kRodape;
        Fundo({x0_, topo, W_, fundo - topo}, p, p.itemFim > p.itemIni);
        Cabecalho(y0_, static_cast<int>(pg + 1));
        double y = topo;
        if (p.itemFim > p.itemIni) {
          double altura = AlturaCabecalhoItens();
          for (size_t k = p.itemIni; k < p.itemFim; ++k) altura += itens_[k].altura;
          // Items end the document on this page: the continued information may follow.
          const bool infoDepois = p.infoFim > p.infoIni;
          // When information follows on this page, the item frame stops right after the last row
          // instead of at the page bottom.
          const double limite = infoDepois ? std::min(fundo, y + altura) : fundo;
          Itens(y, limite, p, true);
          y = limite;
        }
        if (p.infoFim > p.infoIni) ContinuacaoInfo(y, fundo - y, p);
      }
      Rodape();
      cairo_show_page(cr);
    }
    d_ = nullptr;
  } catch (const std::exception& e) {
    erro = e.what();
  }
  cairo_destroy(cr);
  // Finishing flushes the last output into saida, so the status checked next covers the whole
  // document.
  cairo_surface_finish(sup);
  cairo_status_t st = cairo_surface_status(sup);
  cairo_surface_destroy(sup);
  // A drawing error takes precedence over cairo's status.
  if (!erro.empty()) throw std::runtime_error(erro);
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("Erro ao gerar PDF: ") + cairo_status_to_string(st));
  if (paginas) *paginas = static_cast<int>(paginas_.size());
  return saida;
}

}  // namespace

// Cancellation asked for by the caller wins, then an unprocessed note (cStat below 1), then the
// status codes. The protocol value is the caller's protocol, or nProt and dhRecbto from the
// document.
EstadoDANFE AvaliarEstado(const TNFe& nfe, bool cancelada, const std::string& protocolo) {
  using E = nfe::TTipoEmissao;
  EstadoDANFE e;
  const auto& pr = nfe.procNFe;
  const int cs = pr.cStat;
  const E te = nfe.Ide.tpEmis;
  std::string doDocumento = Juntar({pr.nProt, FormatarDataHora(pr.dhRecbto)}, " - ");
  e.valorProtocolo = !protocolo.empty() ? protocolo : doDocumento;
  const char* kCancelamento = "PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO";
  if (cancelada) {
    e.legendaProtocolo = kCancelamento;
    e.textoStatus = "NF-e CANCELADA";
    e.marcas.push_back(e.textoStatus);
  } else if (cs < 1) {
    // A normal or SCAN note not yet sent gets a warning mark. DPEC shows the EPEC number, or "0".
    // Other contingency types only show xMotivo.
    if (te == E::teNormal || te == E::teSCAN) {
      e.textoStatus = "NF-E NÃO ENVIADA PARA SEFAZ";
      e.marcas.push_back("NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL");
    } else if (te == E::teDPEC) {
      e.legendaProtocolo = "NÚMERO DE REGISTRO DO EPEC";
      if (e.valorProtocolo.empty()) e.valorProtocolo = "0";
    } else {
      e.textoStatus = pr.xMotivo;
    }
  } else if (cs == 100 || cs == 150) {
    e.legendaProtocolo = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
  } else if (cs == 101 || cs == 135 || cs == 151 || cs == 155) {
    e.legendaProtocolo = kCancelamento;
    e.textoStatus = "NF-e CANCELADA";
    e.marcas.push_back(e.textoStatus);
  } else if (cs == 110 || cs == 205 || cs == 301 || cs == 302) {
    e.legendaProtocolo = "PROTOCOLO DE DENEGAÇÃO DE USO";
    e.textoStatus = "NF-e DENEGADA";
    e.marcas.push_back(e.textoStatus);
  } else {
    e.textoStatus = pr.xMotivo;
    if (!pr.xMotivo.empty()) e.marcas.push_back(pr.xMotivo);
  }
  // With no legend the box shows textoStatus instead, so any protocol value is dropped.
  if (e.legendaProtocolo.empty()) e.valorProtocolo.clear();
  // The homologation mark goes after any status mark, so both may appear.
  if (nfe.Ide.tpAmb == nfe::TTipoAmbiente::taHomologacao)
    e.marcas.push_back("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL");
  // These contingency lines open the additional information.
  if (te == E::teDPEC)
    e.contingencia.push_back(
        "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil");
  else if (te != E::teNormal)
    e.contingencia.push_back("DANFE em Contingência - Impresso em decorrência de problemas técnicos");
  // The entry time and reason are added when either one is present.
  if (te != E::teNormal && (nfe.Ide.dhCont.TemData() || !Trim(nfe.Ide.xJust).empty()))
    e.contingencia.push_back("Data / Hora da entrada em contingência: " + FormatarDataHora(nfe.Ide.dhCont) +
                             " Motivo contingência: " + Trim(nfe.Ide.xJust));
  return e;
}

std::string TNFeDANFEPdf::GerarPDFEmMemoria(const TNFe& nfe, int* paginas) {
  // A new renderer for each call, so no layout state carries over between notes.
  Renderizador r(nfe, *this);
  return r.Gerar(paginas);
}

std::string TNFeDANFEPdf::PastaPDF() const {
  // PathPDF wins; otherwise "pdf" under PastaBase or, when that is empty, the executable's folder.
  if (!Configuracao.PathPDF.empty()) return Configuracao.PathPDF;
  return (fs::path(PastaBase.empty() ? PastaDoExecutavel() : PastaBase) / "pdf").string();
}

std::string TNFeDANFEPdf::NomeArquivoPDF(const TNFe& nfe) const {
  // The file is named after the access key plus "-nfe.pdf".
  return (fs::path(PastaPDF()) / (ChaveDe(nfe) + "-nfe.pdf")).string();
}

// A bare file name goes under the base folder. The folder is created if needed, and the PDF is
// rendered in memory before any file is opened, so a rendering error leaves nothing on disk.
void TNFeDANFEPdf::ImprimirDANFEPDF(const TNFe& nfe, const std::string& arquivo) {
  if (Trim(arquivo).empty()) throw std::runtime_error("Erro ao gerar PDF. Arquivo não informado");
  fs::path destino(arquivo);
  if (!destino.has_parent_path()) destino = fs::path(PastaBase.empty() ? PastaDoExecutavel() : PastaBase) / destino;
  const fs::path pasta = destino.parent_path();
  std::error_code ec;
  if (!fs::is_directory(pasta, ec)) {
    fs::create_directories(pasta, ec);
    // The error code of create_directories is not checked; this second test decides.
    if (!fs::is_directory(pasta))
      throw std::runtime_error("Erro ao gerar PDF. Diretório: " + pasta.string() + " não pode ser criado");
  }
  const std::string pdf = GerarPDFEmMemoria(nfe);
  // Written beside and renamed: an existing PDF is never rendered again, so a half
  // written one must never carry the final name.
  fs::path temp = destino;
  // The process id keeps two processes writing the same document from sharing a temporary file.
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    out.close();
    // Checked after close, so a failed flush is caught too.
    if (!out) {
      fs::remove(temp, ec);
      throw std::runtime_error("Erro ao gerar PDF. Não foi possível gravar " + destino.string());
    }
  }
  // The rename replaces an existing PDF of the same name.
  fs::rename(temp, destino, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("Erro ao gerar PDF. Não foi possível gravar " + destino.string());
  }
}

// Writes one PDF per note at its default name. An exception from any note leaves the files already
// written but returns no list.
std::vector<std::string> TNFeDANFEPdf::ImprimirDANFEPDF(nfe::TNotasFiscais& notas) {
  std::vector<std::string> arquivos;
  for (size_t i = 0; i < notas.Count(); ++i) {
    const TNFe& n = notas[i].NFe;
    std::string arq = NomeArquivoPDF(n);
    ImprimirDANFEPDF(n, arq);
    arquivos.push_back(arq);
  }
  return arquivos;
}

}  // namespace zeb::danfe
