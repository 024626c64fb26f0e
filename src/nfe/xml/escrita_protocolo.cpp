// The signature and the authorization protocol around the document.
#include "nfe/xml/escrita.hpp"

namespace zeb::nfe::escrita {

// Writes an enveloped XML-DSig Signature from values already stored in nfe_.Signature; nothing is
// computed here. When either DigestValue or SignatureValue is empty, no Signature element is
// written at all. The canonicalization, SHA-1 digest and RSA-SHA1 algorithms are fixed.
void Gerador::Assinatura() {
  const TSignature& s = nfe_.Signature;
  if (s.DigestValue.empty() || s.SignatureValue.empty()) return;
  static const char* kDs = "http://www.w3.org/2000/09/xmldsig#";
  AbrirComAtributos("Signature");
  Atributo("xmlns", kDs);
  Abrir("SignedInfo");
  AbrirComAtributos("CanonicalizationMethod");
  Atributo("Algorithm", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  Fechar();
  AbrirComAtributos("SignatureMethod");
  Atributo("Algorithm", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
  Fechar();
  AbrirComAtributos("Reference");
  // When no URI was stored, the reference points to the infNFe Id with a leading '#'.
  Atributo("URI", s.URI.empty() ? "#" + nfe_.infNFe.Id : s.URI);
  Abrir("Transforms");
  AbrirComAtributos("Transform");
  Atributo("Algorithm", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
  Fechar();
  AbrirComAtributos("Transform");
  Atributo("Algorithm", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  Fechar();
  // Closes Transforms.
  Fechar();
  AbrirComAtributos("DigestMethod");
  Atributo("Algorithm", "http://www.w3.org/2000/09/xmldsig#sha1");
  Fechar();
  Elemento("DigestValue", s.DigestValue);
  // These two calls close Reference and then SignedInfo.
  Fechar();
  Fechar();
  Elemento("SignatureValue", s.SignatureValue);
  Abrir("KeyInfo");
  Abrir("X509Data");
  Elemento("X509Certificate", s.X509Certificate);
  // These three calls close X509Data, KeyInfo and Signature.
  Fechar();
  Fechar();
  Fechar();
}

// Writes protNFe with its infProt from nfe_.procNFe. versao falls back to "4.00" when empty.
void Gerador::Protocolo() {
  const TProcNFe& p = nfe_.procNFe;
  AbrirComAtributos("protNFe");
  Atributo("versao", p.versao.empty() ? "4.00" : p.versao);
  AbrirComAtributos("infProt");
  // The Id attribute is added only when present.
  if (!p.Id.empty()) Atributo("Id", p.Id);
  Elemento("tpAmb", CodigoDe(p.tpAmb));
  Elemento("verAplic", p.verAplic);
  Elemento("chNFe", p.chNFe);
  // dhRecbto is always emitted; without a date it is written empty.
  Elemento("dhRecbto", p.dhRecbto.TemData() ? DataHoraTZ(p.dhRecbto) : "");
  Elemento("nProt", p.nProt);
  if (!p.digVal.empty()) Elemento("digVal", p.digVal);
  Elemento("cStat", std::to_string(p.cStat));
  Elemento("xMotivo", p.xMotivo);
  // cMsg and xMsg are written as a pair when either is set. For example, cMsg 0 with a non-empty
  // xMsg writes "0".
  if (p.cMsg != 0 || !p.xMsg.empty()) {
    Elemento("cMsg", std::to_string(p.cMsg));
    Elemento("xMsg", p.xMsg);
  }
  Fechar();
  Fechar();
}

}  // namespace zeb::nfe::escrita
