# Install rules and the .deb (scripts/pacote): the three programs in bin/, the official
# schemas, the MunIBGE files and the service table in share/zebnfe/ (the programs look
# there when an instance folder has none of its own), and the systemd unit.
include(GNUInstallDirs)

install(TARGETS zebnfe zebnfe-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zebnfe-sefaz-sim)
  install(TARGETS zebnfe-sefaz-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(pasta_dados ${CMAKE_INSTALL_DATADIR}/zebnfe)
install(DIRECTORY ${ZEBNFE_PASTA_SHARED}/nfe-schemas/PL_010b_V1.30/ DESTINATION ${pasta_dados}/Schemas
        FILES_MATCHING PATTERN "*.xsd")
install(FILES ${PROJECT_BINARY_DIR}/NFeServicos-embutido.ini DESTINATION ${pasta_dados} RENAME NFeServicos.ini)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/pacote/zebnfe@.service DESTINATION lib/systemd/system)  # /usr/lib: Debian 12 has merged /usr

# The 27 MunIBGE files, made from the IBGE list by the tool itself.
set(lista_ibge ${ZEBNFE_PASTA_SHARED}/ibge-municipios.tsv)
if(EXISTS ${lista_ibge})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/MunIBGE/MunIBGE-UF35.txt
                     COMMAND zebnfe-cli municipios ${lista_ibge} ${PROJECT_BINARY_DIR}/MunIBGE
                     DEPENDS zebnfe-cli ${lista_ibge} VERBATIM)
  add_custom_target(munibge ALL DEPENDS ${PROJECT_BINARY_DIR}/MunIBGE/MunIBGE-UF35.txt)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/MunIBGE DESTINATION ${pasta_dados})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zebnfe)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZebNFe <suporte@zebnfe.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Monitor de emissão de NF-e (modelo 55) para ERPs")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, tzdata, ca-certificates")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/pacote/postinst ${PROJECT_SOURCE_DIR}/pacote/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
