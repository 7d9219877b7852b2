"""A local SMTP server for the mail tests: TLS (implicit or STARTTLS) with
login, writing every message it accepts as JSON into a folder.

usage: smtp_server.py CERT KEY MODE(implicit|starttls) OUTDIR USER PASSWORD
Prints the port on the first line of standard output, then serves until killed.
"""
import asyncio
import json
import os
import socket
import ssl
import sys
from email import policy
from email.parser import BytesParser

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

cert, key, mode, outdir, user, password = sys.argv[1:7]


class Saver:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        msg = BytesParser(policy=policy.default).parsebytes(envelope.content)
        parts = []
        html = ""
        Saver.count += 1
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_content_type() == "text/html" and part.get_filename() is None:
                html = part.get_content()
                continue
            payload = part.get_payload(decode=True) or b""
            # Each part whole beside the record, for tests that open it.
            saved = os.path.join(outdir, "%d.part%d" % (Saver.count, len(parts)))
            with open(saved, "wb") as f:
                f.write(payload)
            parts.append({
                "path": saved,
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "disposition": part.get_content_disposition(),
                "content_id": part.get("Content-ID"),
                "x_attachment_id": part.get("X-Attachment-Id"),
                "size": len(part.get_payload(decode=True) or b""),
                "head": (part.get_payload(decode=True) or b"")[:5].decode("latin-1"),
            })
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "subject": str(msg["Subject"]),
            "raw_subject": msg.get("Subject", failobj="", ),
            "html": html,
            "attachments": parts,
            "raw_has_crlf_injection": b"\r\nBcc:" in envelope.content,
        }
        path = os.path.join(outdir, "%d.json" % Saver.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False, default=str)
        os.replace(path + ".tmp", path)
        return "250 OK stored"


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
            and auth_data.password.decode() == password:
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)

sock = socket.socket()
sock.bind(("127.0.0.1", 0))
port = sock.getsockname()[1]
sock.close()

kwargs = dict(hostname="127.0.0.1", port=port, authenticator=authenticator, auth_required=True)
if mode == "implicit":
    # The whole connection is encrypted; aiosmtpd only knows about STARTTLS.
    controller = Controller(Saver(), ssl_context=context, auth_require_tls=False, **kwargs)
else:
    controller = Controller(Saver(), tls_context=context, require_starttls=True, auth_require_tls=True, **kwargs)
controller.start()
print(port, flush=True)
try:
    asyncio.get_event_loop().run_forever()
except KeyboardInterrupt:
    pass
