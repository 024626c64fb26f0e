#pragma once
// GerarNFeDoBanco: one ERP document (dadosnotanfe and the tables around it) into the
// engine's single NF-e. It reads and fills; serializing, signing and sending are the
// dispatcher's. A failure is registered with RegistrarErro under the codes of the
// calling method and gives false.
#include <string>

#include "database/banco.hpp"
#include "nfe/modelo/configuracoes.hpp"
#include "nfe/xml/notas_fiscais.hpp"

namespace zeb {
class Memo;
}

namespace zeb::builder {

inline constexpr const char* kVersaoAplicativo = "8.0.0.18";

// The software maker's identification for infRespTec (from [RespTec] of the INI).
struct ResponsavelTecnico {
  std::string CNPJ, xContato, email, fone;
};

struct ParametrosGerar {
  std::string metodo;  // "criarenviarnfe", "enviardpecnfe", anything else: FS-DA
  std::string numord;
  std::string tpAmb;   // "1" or "2"
  // Passed through to RegistrarErro.
  std::string arqLog, usuario = "1", lista, tiponfe;
  // The instance folder, which holds MunIBGE/.
  std::string pastaBase;
  ResponsavelTecnico respTec;  // filled only while ResponsavelTecnicoAtivo()
  // False for a preview (zebnfe-cli gerar): a failure only gives false and its message,
  // and the ERP's queue and outcome rows stay as they are.
  bool registrarFalha = true;
};

// The memos are the creation and contingency views (the FS-DA paths log to the latter).
// Changes motor.Geral.FormaEmissao (from tpemis) and motor.Geral.LogoDanfe.
bool GerarNFeDoBanco(nfe::TNotasFiscais& notas, nfe::Configuracoes& motor, bd::Banco& banco,
                     const ParametrosGerar& p, Memo& mCriacao, Memo& mContingencia, std::string* erro = nullptr);

}  // namespace zeb::builder
