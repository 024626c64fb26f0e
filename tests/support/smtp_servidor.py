#!/usr/bin/python3
"""Test SMTP server on 127.0.0.1 (aiosmtpd, Debian's python3-aiosmtpd).

Prints the port it listens on, then serves until killed or until --tempo seconds.
Every accepted message is saved in --pasta as msg-N.eml (raw) and msg-N/ with
resumo.txt (one "key=value" per line) and the decoded parts (parte-K.bin);
rcpt.txt has the argument of every RCPT command.

The password comes from the environment (SMTP_TESTE_SENHA) so it is never on the
command line. The certificate is made with `openssl req` in --pasta when missing.
"""
import argparse
import asyncio
import email
import email.policy
import os
import socket
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, syntax


def certificado(pasta):
    cert = os.path.join(pasta, "servidor-cert.pem")
    chave = os.path.join(pasta, "servidor-chave.pem")
    if not os.path.exists(cert):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", chave, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, chave)
    return ctx


class Gravador:
    def __init__(self, args):
        self.args = args
        self.contador = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address == self.args.recusar_remetente:
            return "550 5.7.1 Sender rejected by policy"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == self.args.recusar_destinatario:
            # two lines, so the client has to keep the whole reply
            return "550-5.1.1 Mailbox unavailable\r\n550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        bruto = envelope.original_content
        if self.args.recusar_dados and self.args.recusar_dados.encode() in bruto:
            return "554 5.6.0 Message content rejected"
        self.contador += 1
        base = os.path.join(self.args.pasta, "msg-%d" % self.contador)
        os.makedirs(base)
        with open(base + ".eml", "wb") as f:
            f.write(bruto)
        msg = email.message_from_bytes(bruto, policy=email.policy.default)
        linhas = [
            "mail_from=" + (envelope.mail_from or ""),
            "rcpt=" + "\t".join(envelope.rcpt_tos),
            "mail_options=" + " ".join(envelope.mail_options),
            "tamanho=%d" % len(bruto),
            "assunto=" + str(msg.get("Subject", "")),
            "para=" + str(msg.get("To", "")),
            "de=" + str(msg.get("From", "")),
            "data=" + str(msg.get("Date", "")),
            "message_id=" + str(msg.get("Message-ID", "")),
            "tipo=" + msg.get_content_type(),
        ]
        partes = list(msg.iter_parts()) if msg.is_multipart() else []
        for k, parte in enumerate(partes):
            with open(os.path.join(base, "parte-%d.bin" % k), "wb") as f:
                f.write(parte.get_payload(decode=True) or b"")
            linhas.append("parte=%s\t%s\t%s" % (parte.get_content_type(), parte.get_filename() or "",
                                                parte.get_content_charset() or ""))
        with open(os.path.join(base, "resumo.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(l.replace("\r", " ").replace("\n", " ") for l in linhas) + "\n")
        return "250 2.0.0 Message accepted"

    async def handle_QUIT(self, server, session, envelope):
        if self.args.recusar_quit:
            return "421 4.3.0 Shutting down badly"
        return "221 2.0.0 Bye"


class SMTPRegistrado(SMTP):
    """Keeps every RCPT argument as received, to show how the client split the list."""
    registro = None

    @syntax("RCPT TO: <address>", extended=" [SP <mail-parameters>]")
    async def smtp_RCPT(self, arg):
        with open(self.registro, "a", encoding="utf-8") as f:
            f.write(arg + "\n")
        return await super().smtp_RCPT(arg)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pasta", required=True)
    p.add_argument("--modo", choices=["starttls", "ssl", "simples"], default="starttls")
    p.add_argument("--usuario", default="")
    p.add_argument("--recusar-remetente", default="")
    p.add_argument("--recusar-destinatario", default="")
    p.add_argument("--recusar-dados", default="")
    p.add_argument("--recusar-quit", action="store_true")
    p.add_argument("--tempo", type=float, default=120)
    args = p.parse_args()

    senha = os.environ.get("SMTP_TESTE_SENHA", "")
    ctx = certificado(args.pasta) if args.modo != "simples" else None

    def autenticar(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.usuario
              and auth_data.password.decode() == senha)
        # not handled: aiosmtpd answers the refusal itself (535 5.7.8)
        return AuthResult(success=ok, handled=False)

    gravador = Gravador(args)
    SMTPRegistrado.registro = os.path.join(args.pasta, "rcpt.txt")
    com_auth = bool(args.usuario)

    def fabrica():
        return SMTPRegistrado(gravador, hostname="teste.local",
                    tls_context=ctx if args.modo == "starttls" else None,
                    require_starttls=args.modo == "starttls",
                    authenticator=autenticar if com_auth else None,
                    auth_required=com_auth,
                    # implicit TLS is encrypted from the first byte
                    auth_require_tls=args.modo == "starttls")

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)

    async def servir():
        loop = asyncio.get_running_loop()
        await loop.create_server(fabrica, sock=sock, ssl=ctx if args.modo == "ssl" else None)
        print(sock.getsockname()[1], flush=True)
        await asyncio.sleep(args.tempo)

    asyncio.run(servir())


if __name__ == "__main__":
    sys.exit(main())
