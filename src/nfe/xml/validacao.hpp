#pragma once
// XML Schema validation with libxml2. Each schema file is parsed once per process (again
// only when the file changes) and the compiled schema is shared by every thread.
// The messages are libxml2's own English texts, unchanged: the error-registration step
// of the command layer translates them into Portuguese before storing and logging
// (that table lives there, not here).
#include <stdexcept>
#include <string>
#include <string_view>

#include "nfe/modelo/excecoes.hpp"

namespace zeb::nfe {

struct EValidacao : EDFeException {
  using EDFeException::EDFeException;
};

// Failure of an NF-e against its schema: the message is the complete or the short text,
// as the show-schema-error setting asks; both are kept.
struct EValidacaoNFe : EValidacao {
  EValidacaoNFe(const std::string& mensagem, std::string curto, std::string completo)
      : EValidacao(mensagem), ErroValidacao(std::move(curto)), ErroValidacaoCompleto(std::move(completo)) {}
  std::string ErroValidacao;
  std::string ErroValidacaoCompleto;
};

// Throws EValidacao "Arquivo de Schema não especificado" or "Arquivo \r\n<path>\r\nNão
// encontrado"; also when the schema itself does not compile. Otherwise true, or false
// with the validator's messages (one per line, CR LF between them) in `mensagem`.
// A text that is not well-formed is invalid with the parser's message.
bool ValidarSchema(std::string_view xml, const std::string& arquivoSchema, std::string& mensagem);

// Verifies that the schema file exists and compiles it into the cache ahead of use.
void PrepararSchema(const std::string& arquivoSchema);

// The NFe element of a text (NFe or nfeProc) preceded by the text's XML declaration;
// a plain <NFe> gets the NF-e namespace. Empty when there is no NFe element.
std::string ExtrairNFe(std::string_view xml);

// The instance's schema folder with a trailing '/': `pathSchemas` when set, else the
// folder "Schemas" inside `pastaBase` (the executable's or the INI's folder).
std::string PastaSchemas(const std::string& pathSchemas, const std::string& pastaBase);
// Folder + "nfe_v" + version + ".xsd".
std::string ArquivoSchemaNFe(const std::string& pastaSchemas, const std::string& versao = "4.00");

}  // namespace zeb::nfe
