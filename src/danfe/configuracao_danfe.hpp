#pragma once
// Settings of the DANFE component (TNFeDANFEPdf), filled by AplicarConfiguracao.
#include <string>

namespace zeb::danfe {

enum class TTipoDANFE { tiRetrato, tiPaisagem };
enum class TImprimirUnidQtdeValor { iuComercial, iuTributavel, iuComercialETributavel };
enum class TInformacoesDePagamento { eipNunca, eipAdicionais, eipQuadro };

struct FonteDANFE {
  int TamanhoFonteRazaoSocial = 8;
  int TamanhoFonteEndereco = 0;
  int TamanhoFonteDemaisCampos = 8;
  int TamanhoFonteInformacoesComplementares = 8;
};

struct CasasDecimaisDANFE {
  int qCom = 2;
  int vUnCom = 2;
};

struct ConfiguracaoDANFE {
  bool QuebraLinhaEmDetalhamentos = false;
  bool ExibeCampoFatura = true;
  bool ImprimeDescPorPercentual = false;
  TInformacoesDePagamento ExibeCampoDePagamento = TInformacoesDePagamento::eipQuadro;
  int LarguraCodProd = 54;
  FonteDANFE Fonte;
  int AltLinhaComun = 30;
  std::string MarcadAgua;
  bool ExibeDadosDocReferenciados = false;
  TImprimirUnidQtdeValor ImprimeValor = TImprimirUnidQtdeValor::iuComercial;
  TTipoDANFE TipoDANFE = TTipoDANFE::tiRetrato;
  std::string Logo;
  std::string Sistema;
  std::string Site;
  std::string Email;
  bool MostraPreview = false;
  int NumCopias = 1;
  double MargemInferior = 7, MargemSuperior = 7, MargemDireita = 5, MargemEsquerda = 5;
  std::string PathPDF;
  CasasDecimaisDANFE CasasDecimais;
  bool ImprimeTotalLiquido = false;
  bool ExpandeLogoMarca = true;
  std::string Impressora;
  // The print time in the issuer state's legal zone (the "TZ Antigo" setting: a machine whose
  // own zone is not Brazil's, such as a server in UTC), as the document's date-times are.
  bool HoraPelaUF = false;
};

}  // namespace zeb::danfe
