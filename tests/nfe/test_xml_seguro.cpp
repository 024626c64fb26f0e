#include <gtest/gtest.h>

#include "nfe/xml/xml_seguro.hpp"

using namespace zeb::nfe;

TEST(XmlSeguro, RecusaDtdEntidadesEExcessos) {
  EXPECT_NO_THROW(LerXmlSeguro("\xEF\xBB\xBF<?xml version=\"1.0\"?><a>ç</a>"));
  EXPECT_THROW(LerXmlSeguro("<a>"), ErroXml);
  // External entity: never read, and the DTD itself is refused.
  EXPECT_THROW(LerXmlSeguro("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>"), ErroXml);
  // Entity expansion bombs never get expanded.
  EXPECT_THROW(LerXmlSeguro("<!DOCTYPE a [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><a>&b;</a>"), ErroXml);
  EXPECT_THROW(LerXmlSeguro(std::string(100, ' ') + "<a/>", 50), ErroXml);
}
