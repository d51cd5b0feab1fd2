"""A minimal Word document writer, and the in-memory zip under .docx and .xlsx."""

import io
import zipfile

from atoms._base import whole_files


_DOCX_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'
)
_DOCX_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="word/document.xml"/></Relationships>'
)


def write_docx(path, title, paragraphs):
    """A minimal Word document: a centred bold title and plain paragraphs."""
    body = [_docx_par(title, centre=True, bold=True)]
    body += [_docx_par(p) for p in paragraphs]
    document = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        "<w:body>" + "".join(body) + "</w:body></w:document>"
    )
    whole_files.write_bytes(
        path,
        zip_bytes(
            (
                ("[Content_Types].xml", _DOCX_TYPES),
                ("_rels/.rels", _DOCX_RELS),
                ("word/document.xml", document),
            )
        ),
    )


def zip_bytes(parts):
    """A deflated zip of (name, text) parts, made in memory: the body of a .docx or .xlsx."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            z.writestr(name, text)
    return buf.getvalue()


def _docx_par(text, centre=False, bold=False):
    ppr = '<w:pPr><w:jc w:val="center"/></w:pPr>' if centre else ""
    rpr = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:p>{ppr}<w:r>{rpr}<w:t xml:space="preserve">' f"{xml_text(text)}</w:t></w:r></w:p>"


def xml_text(text):
    """Text as XML character data (what xml.sax.saxutils.escape does, without its imports)."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
