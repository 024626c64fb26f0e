#pragma once
// What the two e-mail processors (documents and correction letters) share: recipient
// lists, the files the engine saved, and the log line without a level.
#include <string>
#include <vector>

#include "nfe/modelo/configuracoes.hpp"

namespace zeb::fila {

// The addresses of a recipient list: split at ";" and ",", trimmed, empty pieces dropped.
std::vector<std::string> DividirDestinatarios(const std::string& lista);
// Whether `endereco` is one of the addresses of `lista` (letter case aside): "ana@x.com"
// is not in "joana@x.com".
bool ContemEndereco(const std::string& lista, const std::string& endereco);
// `lista` + ";" + `endereco` (no separator when the list is empty).
std::string AcrescentarEndereco(const std::string& lista, const std::string& endereco);

// "YYYYMM" of an access key (its year and month of issue); empty when the key is short.
std::string MesDaChave(const std::string& chave);
// "YYYYMM" of the local clock.
std::string MesAtual();
// Where a file the engine saved really is: pasta/nome, or with monthly folders
// pasta/YYYYMM/nome, looked for in the months of `meses` first and then in every other
// month folder of `pasta`, newest first (a file is saved in the month it was written,
// which need not be the document's). When it is nowhere: the name under the first month
// given (pasta/nome without monthly folders).
std::string LocalizarArquivoSalvo(const std::string& pasta, const std::string& nome, bool porMes,
                                  const std::vector<std::string>& meses);

// The folder the engine saves events in (PathEvento, else PathSalvar), without the month.
std::string PastaEventos(const nfe::Configuracoes& cfg);

// The processed CC-e file: "110110" + key + the last two digits of the sequence +
// "-procEventoNFe.xml".
std::string ArquivoEventoCCe(const std::string& chave, const std::string& sequencia);

// Server replies and engine messages come in several lines; a log line holds one.
std::string UmaLinha(const std::string& texto);

// "[" + time stamp + "] " + texto: the lines without a level.
std::string LinhaSemNivel(const std::string& texto);

}  // namespace zeb::fila
