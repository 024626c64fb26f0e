/*
 * Builds the NF-e XML from a TNFe and supplies the helpers it needs. OpcoesXmlWriter::De copies
 * the writer-relevant settings. The time-zone functions derive a state's offset from a fixed table
 * with the past summer-time rule, or from the manual or system setting. PrepararTexto and
 * TextoParaXml normalise free text before it is written, and FormatarDouble prints decimals with a
 * fixed number of places. Gerador::Gerar writes the elements in output order through a libxml2
 * text writer and prepends the XML declaration. TNFeXmlWriter::GerarXml runs a fresh Gerador each
 * time and keeps the text and its alerts.
 */
#include "nfe/xml/xml_writer.hpp"

#include "nfe/xml/escrita.hpp"


#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "base/texto.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/modelo/uf.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

// ---- options, time zone, text ---------------------------------------------------------

OpcoesXmlWriter OpcoesXmlWriter::De(const Configuracoes& cfg) {
  // Only these fields are taken from the configuration; the other members keep their defaults,
  // such as RetirarAcentos and RetirarEspacos, which PrepararTexto reads.
  OpcoesXmlWriter o;
  o.QuebraDeLinha = cfg.WebServices.QuebradeLinha;
  o.FormatoAlerta = cfg.Geral.FormatoAlerta;
  o.CamposFatObrigatorios = cfg.Geral.CamposFatObrigatorios;
  o.ForcarGerarTagRejeicao938 = cfg.Geral.ForcarGerarTagRejeicao938;
  o.ModoFuso = cfg.WebServices.TimeZoneConf.ModoDeteccao;
  o.FusoManual = cfg.WebServices.TimeZoneConf.TimeZoneStr;
  o.Ambiente = cfg.WebServices.Ambiente;
  o.IdCSRT = cfg.RespTec.IdCSRT;
  o.CSRT = cfg.RespTec.CSRT;
  return o;
}

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DiasCivis(int a, int m, int d) {
  // Months are shifted so the year starts in March, putting 29 February at the end of the year.
  // Example: the 1970-01-01 epoch gives a=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 4*146097+135080-719468 = 0.
  a -= m <= 2;
  const long era = (a >= 0 ? a : a - 399) / 400;
  const long yoe = a - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
// Day 0 gives (0+11)%7 = 4, a Thursday. The +11 keeps the result non-negative for negative day
// counts.
int DiaSemana(long dias) { return static_cast<int>((dias % 7 + 11) % 7); }  // 0 = Sunday

// Moves forward from the first of the month to its first Sunday, then adds n-1 weeks.
long NesimoDomingo(int ano, int mes, int n) {
  long d = DiasCivis(ano, mes, 1);
  while (DiaSemana(d) != 0) ++d;
  return d + 7L * (n - 1);
}

// The anonymous Gregorian computus: it gives the month and day of Easter Sunday, returned as a day
// count.
long Pascoa(int a) {
  int A = a % 19, b = a / 100, c = a % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
  int h = (19 * A + b - d - g + 15) % 30, i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  int m = (A + 11 * h + 22 * l) / 451;
  int mes = (h + l - 7 * m + 114) / 31, dia = ((h + l - 7 * m + 114) % 31) + 1;
  return DiasCivis(a, mes, dia);
}

// Summer time season that began in October/November of `ano` (until the 2018/2019 one).
bool NoHorarioDeVerao(const DataHora& q) {
  // Outside the years the rule covers, no date is in summer time.
  if (q.ano < 1990 || q.ano > 2019) return false;
  long dia = DiasCivis(q.ano, q.mes, q.dia);
  // The start of the season is the third Sunday of October, or the first of November from the
  // later rule on.
  auto inicio = [](int a) { return a >= 2018 ? NesimoDomingo(a, 11, 1) : NesimoDomingo(a, 10, 3); };
  // The end of the season is the third Sunday of February, moved a week later when it falls on
  // Easter minus 49 days.
  auto fim = [](int a) {
    long f = NesimoDomingo(a, 2, 3);
    if (f == Pascoa(a) - 49) f += 7;  // Carnival Sunday
    return f;
  };
  // A date is in summer time when it is on or after this year's start, or before this year's end,
  // which closes the season begun the year before. The final year has only its end.
  if (q.ano <= 2018 && dia >= inicio(q.ano)) return true;
  return dia < fim(q.ano);
}

}  // namespace

// Only the listed states are checked for summer time. AC is always "-05:00". AM, RR and RO are
// always "-04:00", since they are not in the list. MT and MS go from "-04:00" to "-03:00" in
// summer. Every other code, unknown ones included, gets "-03:00", or "-02:00" in summer when
// listed.
std::string FusoTabelaUF(const std::string& uf, const DataHora& quando) {
  static const char* comVerao[] = {"MT", "MS", "GO", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"};
  bool verao = false;
  for (const char* u : comVerao)
    if (uf == u) verao = NoHorarioDeVerao(quando);
  if (uf == "AC") return "-05:00";
  if (uf == "AM" || uf == "RR" || uf == "RO" || uf == "MT" || uf == "MS") return verao ? "-03:00" : "-04:00";
  return verao ? "-02:00" : "-03:00";
}

// Summer time is judged on the UTC calendar date. The offset is then applied to the instant:
// "-03:00" gives minutos=180, so the instant moves back 10800 s. gmtime_r of the shifted instant
// gives the state's wall-clock fields, and tm_isdst=-1 leaves the DST flag undetermined.
std::tm HoraTabelaUF(const std::string& uf, std::time_t instante) {
  std::tm r{};
  gmtime_r(&instante, &r);
  const DataHora utc(r.tm_year + 1900, r.tm_mon + 1, r.tm_mday, r.tm_hour, r.tm_min, r.tm_sec);
  const std::string f = FusoTabelaUF(uf, utc);  // "-03:00"
  const int minutos = std::stoi(f.substr(1, 2)) * 60 + std::stoi(f.substr(4, 2));
  instante += (f[0] == '-' ? -minutos : minutos) * 60;
  gmtime_r(&instante, &r);
  r.tm_isdst = -1;
  return r;
}

// A code with no state falls back to DF, as FusoHorario does.
DataHora DataHoraTabelaUF(int cUF, std::time_t instante) {
  const std::string uf = CodigoParaUF(cUF);
  const std::tm l = HoraTabelaUF(uf.empty() ? "DF" : uf, instante);
  return DataHora(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
}

// Table mode uses FusoTabelaUF. Manual mode returns the configured text unchanged. System mode and
// any unknown mode use the system's offset for `quando`.
std::string FusoHorario(TTimeZoneModoDeteccao modo, int cUF, const DataHora& quando, const std::string& manual) {
  switch (modo) {
    case TTimeZoneModoDeteccao::tzTabelaUF: {
      std::string uf = CodigoParaUF(cUF);
      return FusoTabelaUF(uf.empty() ? "DF" : uf, quando);
    }
    case TTimeZoneModoDeteccao::tzManual:
      return manual;
    case TTimeZoneModoDeteccao::tzSistema:
    default:
      return DataHora::TextoFuso(FusoDoSistema(quando));
  }
}

namespace {

// Latin-1 letters with marks to their base letters; other characters unchanged.
const char* SemAcento(char32_t c) {
  static const char* tabela[] = {
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",  // C0-CF
      "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",  // D0-DF
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // E0-EF
      "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y"};  // F0-FF
  if (c >= 0xC0 && c <= 0xFF) return tabela[c - 0xC0];
  return nullptr;
}

// Typographic punctuation (what word processors and Windows-1252 text bring) to ASCII:
// the schemas take only characters up to U+00FF.
const char* PontuacaoAscii(std::string_view seq) {
  static const std::pair<std::string_view, const char*> tabela[] = {
      {"\u2018", "'"},  {"\u2019", "'"},  {"\u201A", "'"},   {"\u201B", "'"},  {"\u2032", "'"},
      {"\u201C", "\""}, {"\u201D", "\""}, {"\u201E", "\""},  {"\u201F", "\""}, {"\u2033", "\""},
      {"\u2010", "-"},  {"\u2011", "-"},  {"\u2012", "-"},   {"\u2013", "-"},  {"\u2014", "-"},
      {"\u2015", "-"},  {"\u2212", "-"},  {"\u2022", "-"},   {"\u2026", "..."}, {"\u20AC", "EUR"},
      {"\u2122", "TM"}, {"\u2039", "<"},  {"\u203A", ">"},   {"\u02C6", "^"},  {"\u02DC", "~"},
      {"\u2020", "+"},  {"\u2021", "+"},  {"\u2030", "%o"}};
  for (const auto& [de, para] : tabela)
    if (seq == de) return para;
  return nullptr;
}

}  // namespace

// The fast path returns the input unchanged only when it is non-empty, printable ASCII, with no
// leading or trailing blank and no double blank. Any other text is converted to UTF-8, stripped of
// accents and control characters when RetirarAcentos is set, has blank runs collapsed when
// RetirarEspacos is set, has its line breaks unified and is trimmed.
std::string PrepararTexto(const std::string& texto, const OpcoesXmlWriter& op) {
  // Most values are plain ASCII with single blanks and no line breaks: nothing to do.
  bool simples = !texto.empty() && texto.front() != ' ' && texto.back() != ' ';
  for (size_t i = 0; simples && i < texto.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(texto[i]);
    simples = c >= 0x20 && c < 0x80 && !(c == ' ' && i + 1 < texto.size() && texto[i + 1] == ' ');
  }
  if (simples) return texto;
  // ERP text stored as Windows-1252 becomes UTF-8 first: every character below is well formed.
  const std::string utf8 = TextoUtf8(texto);
  std::string s;
  s.reserve(utf8.size());
  // accents and control characters
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      // Control characters other than CR and LF become blanks, but only when RetirarAcentos is
      // set; otherwise they are kept for the next steps.
      if (op.RetirarAcentos && c < 0x20 && c != '\r' && c != '\n')
        s += ' ';
      else
        s += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t n = SequenciaUtf8(utf8, i);
    const std::string_view seq(utf8.data() + i, n);
    i += n;
    if (op.RetirarAcentos && seq.size() == 2) {
      // Decodes a two-byte sequence. Example: bytes C3 A7 give (0x03<<6)|0x27 = 0xE7, which falls
      // in SemAcento's range at index 0x27.
      char32_t cp = ((static_cast<unsigned char>(seq[0]) & 0x1F) << 6) | (static_cast<unsigned char>(seq[1]) & 0x3F);
      if (const char* base = SemAcento(cp)) {
        s += base;
        continue;
      }
    }
    if (op.RetirarAcentos && seq.size() > 1) {
      if (const char* ascii = PontuacaoAscii(seq)) {
        s += ascii;
        continue;
      }
    }
    s += seq;
  }
  // Collapses only runs of ' '; tabs and line breaks are untouched.
  if (op.RetirarEspacos) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
      if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
    s.swap(r);
  }
  std::string r;
  r.reserve(s.size());
  // CR LF, a lone CR and a lone LF each become one QuebraDeLinha, so "a\r\nb\rc" has two breaks.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      r += op.QuebraDeLinha;
    } else if (s[i] == '\n') {
      r += op.QuebraDeLinha;
    } else {
      r += s[i];
    }
  }
  // Trims only blanks and tabs, after the breaks were replaced; a text of blanks alone gives "".
  size_t a = r.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = r.find_last_not_of(" \t");
  return r.substr(a, b - a + 1);
}

// Returns "" when the value can be written as is: printable ASCII, or valid UTF-8 with no control
// character other than CR, LF and tab. Otherwise it returns the UTF-8 conversion with the
// remaining control characters turned into blanks. The empty result also covers empty input.
std::string TextoParaXml(std::string_view valor) {
  bool limpo = true;
  for (size_t i = 0; limpo && i < valor.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(valor[i]);
    limpo = c >= 0x20 && c < 0x80;
  }
  if (limpo || (Utf8Valido(valor) && std::none_of(valor.begin(), valor.end(), [](char c) {
                  return static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t';
                })))
    return std::string();
  std::string r = TextoUtf8(valor);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') c = ' ';
  return r;
}

namespace escrita {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Splits into (text, is CDATA) parts. Example: "a<![CDATA[b]]>c" gives ("a",false), ("b",true),
// ("c",false). An unterminated CDATA takes the rest of the text. Empty input gives no parts, and
// nothing is added after a final "]]>".
std::vector<std::pair<std::string_view, bool>> PartesCdata(std::string_view v) {
  std::vector<std::pair<std::string_view, bool>> partes;
  size_t i = 0;
  while (i < v.size()) {
    size_t a = v.find("<![CDATA[", i);
    if (a == std::string_view::npos) {
      partes.emplace_back(v.substr(i), false);
      break;
    }
    partes.emplace_back(v.substr(i, a - i), false);
    const size_t ini = a + 9;
    const size_t f = v.find("]]>", ini);
    partes.emplace_back(v.substr(ini, f == std::string_view::npos ? std::string_view::npos : f - ini), true);
    if (f == std::string_view::npos) break;
    i = f + 3;
  }
  return partes;
}

// Drops only the CDATA markers; the content of every part is kept in order.
std::string TextoDeCdata(std::string_view v) {
  std::string r;
  for (const auto& p : PartesCdata(v)) r += p.first;
  return r;
}

namespace {
// Indexed by the number of places, so `casas` must be within 0..10.
constexpr double kPot10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
}  // namespace

std::string FormatarDouble(double v, int casas) {
  double x = v * kPot10[casas];
  if (std::fabs(x) < 9e15) {
    long long n = std::llround(x + (x >= 0 ? 1e-6 : -1e-6));
    bool neg = n < 0;
    unsigned long long a = neg ? static_cast<unsigned long long>(-n) : static_cast<unsigned long long>(n);
    char dig[32];
    auto r = std::to_chars(dig, dig + sizeof dig, a);
    std::string d(dig, r.ptr);
    if (d.size() <= static_cast<size_t>(casas)) d.insert(0, static_cast<size_t>(casas) + 1 - d.size(), '0');
    std::string s = neg ? "-" : "";
    s.append(d, 0, d.size() - static_cast<size_t>(casas));
    if (casas > 0) {
      s += '.';
      s.append(d, d.size() - static_cast<size_t>(casas), std::string::npos);
    }
    return s;
  }
  return DecimalFixo(v, casas);
}
// The tolerance is relative to the scaled value, so representation noise is not counted as extra
// places. Scaled values of 9e15 or more always answer false.
bool DoubleTemMaisCasas(double v, int casas) {
  double x = v * kPot10[casas];
  return std::fabs(x - std::round(x)) > 1e-6 * std::max(1.0, std::fabs(x)) && std::fabs(x) < 9e15;
}

// With emitir_, the access key is composed from the ide fields and the Id, cDV and cNF are
// rewritten from it. Without it, the existing Id's digits are the key. The calls below write
// elements in output order, so their order is the element order of the result.
std::string Gerador::Gerar() {
  TIde& ide = nfe_.Ide;
  std::string doc = nfe_.Avulsa.CNPJ.empty() ? nfe_.Emit.CNPJCPF : nfe_.Avulsa.CNPJ;
  if (emitir_) {
    chave_ = ComporChaveAcesso(ide.cUF, ide.dEmi, doc, ide.modelo, ide.serie, ide.nNF,
                               static_cast<int>(ide.tpEmis) + 1, ide.cNF);
    nfe_.infNFe.Id = "NFe" + chave_;
    ide.cDV = CDVDaChave(chave_);
    ide.cNF = CNFDaChave(chave_);
  } else {
    // A document read is what its issuer signed: its Id, cNF and cDV stay, even when
    // they disagree with the other fields.
    chave_ = ApenasDigitos(nfe_.infNFe.Id);
  }

  const std::string versao = DecimalFixo(nfe_.infNFe.versao, 2);
  // A protocol number turns the output into an nfeProc wrapping the NFe, with the protocol written
  // after the NFe closes.
  const bool proc = !Trim(nfe_.procNFe.nProt).empty();
  if (proc) {
    AbrirComAtributos("nfeProc");
    Atributo("versao", versao);
    Atributo("xmlns", kNamespaceNFe);
  }
  AbrirComAtributos("NFe");
  Atributo("xmlns", kNamespaceNFe);
  AbrirComAtributos("infNFe");
  Atributo("Id", nfe_.infNFe.Id);
  Atributo("versao", versao);
  Ide();
  Emit();
  Avulsa();
  // Model 55 always gets a dest group; other models get one only when a document or foreign id is
  // set.
  if (ide.modelo == 55 || !Trim(nfe_.Dest.CNPJCPF).empty() || !Trim(nfe_.Dest.idEstrangeiro).empty()) Dest();
  if (!Trim(nfe_.Retirada.xLgr).empty()) Local("retirada", nfe_.Retirada);
  if (!Trim(nfe_.Entrega.xLgr).empty()) Local("entrega", nfe_.Entrega);
  for (const auto& a : nfe_.autXML) {
    Abrir("autXML");
    CNPJCPF("GA02", a.CNPJCPF, OBR, a.tagCNPJCPF);
    Fechar();
  }
  // Exceeding the item limit only records an alert; every item is still written.
  if (nfe_.Det.Count() > kMaximoItensNFe) Alerta("H01", "det", "Item da NF-e", "Número máximo de itens excedido (máximo 990)");
  for (auto& d : nfe_.Det) Det(d);
  Total();
  Transp();
  Cobr();
  Pag();
  if (!Trim(nfe_.infIntermed.CNPJ).empty()) {
    Abrir("infIntermed");
    CNPJCPF("YB02", nfe_.infIntermed.CNPJ, OBR, SoCNPJ());
    T("YB03", "idCadIntTran", 2, 60, OBR, nfe_.infIntermed.idCadIntTran);
    Fechar();
  }
  InfAdic();
  if (!Trim(nfe_.exporta.UFSaidaPais).empty()) {
    Abrir("exporta");
    T("ZA02", "UFSaidaPais", 2, 2, OBR, nfe_.exporta.UFSaidaPais);
    T("ZA03", "xLocExporta", 1, 60, OBR, nfe_.exporta.xLocExporta);
    T("ZA04", "xLocDespacho", 1, 60, OPC, nfe_.exporta.xLocDespacho);
    Fechar();
  }
  const TCompra& c = nfe_.compra;
  if (!Trim(c.xNEmp).empty() || !Trim(c.xPed).empty() || !Trim(c.xCont).empty()) {
    Abrir("compra");
    T("ZB02", "xNEmp", 1, 22, OPC, c.xNEmp);
    T("ZB03", "xPed", 1, 60, OPC, c.xPed);
    T("ZB04", "xCont", 1, 60, OPC, c.xCont);
    Fechar();
  }
  Cana();
  RespTec();
  Agro();
  Fechar();  // infNFe
  if (!nfe_.infNFeSupl.qrCode.empty()) {
    Abrir("infNFeSupl");
    Elemento("qrCode", nfe_.infNFeSupl.qrCode);
    Elemento("urlChave", nfe_.infNFeSupl.urlChave);
    Fechar();
  }
  Assinatura();
  Fechar();  // NFe
  if (proc) {
    Protocolo();
    Fechar();
  }
  // The writer buffers internally, so it is flushed before the buffer content is read; without the
  // flush the tail of the document would be missing.
  Checar(xmlTextWriterFlush(w_.get()));
  std::string xml = kDeclaracaoXml;
  xml.append(reinterpret_cast<const char*>(xmlBufferContent(buf_.get())), static_cast<size_t>(xmlBufferLength(buf_.get())));
  return xml;
}

}  // namespace escrita

// Alerts are cleared first, so Alertas() reflects only this run. Each call builds a new Gerador
// over the same model and options.
bool TNFeXmlWriter::GerarXml() {
  InicializarLibXml();
  alertas_.clear();
  escrita::Gerador g(nfe_, op_, alertas_);
  xml_ = g.Gerar();
  return true;
}

// Joins the alerts with '\n', with none at the ends; no alerts give "".
std::string TNFeXmlWriter::Alertas() const {
  std::string r;
  for (const auto& a : alertas_) {
    if (!r.empty()) r += '\n';
    r += a;
  }
  return r;
}

}  // namespace zeb::nfe
