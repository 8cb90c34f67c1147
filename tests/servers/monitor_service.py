"""Monitoring service role: record batches and file uploads.

Record batches (POST /monitor_pc/collect/api/pc_log?aid=N) arrive gzip-compressed; the
envelope {"header": {...}, "data": [...]} is unpacked and each record is appended, as one
compact JSON line with the batch's request number, to DATA/monitor/records.jsonl. A batch
that is not a gzip JSON envelope is answered 400; a good one 204, the acknowledgement.

File uploads (multipart/form-data with the boundary the SDK uses, lines ending in LF) are
parsed strictly: DATA/monitor/uploads/NNNNNN.json holds the path, the text fields, the file
part's field name, attributes, file name and content type, and NNNNNN.file the file's
bytes, where NNNNNN is the request number. A body that does not have the layout, or whose
length differs from what was announced, is kept with an "error" and answered 400.
"""
import gzip
import json
import os
import re

BOUNDARY = b"10bVoEuLnTdRaIrNy24"
RECORD_PATH = r"/monitor_pc/collect/api/pc_log"
LOG_COLLECT_PATH = r"/monitor/collect/c/logcollect"
FILE_PATHS = r"/monitor_pc/collect/file/(pc_crash|pc_jank|pc_custom_exception|pc_matrix)"

DISPOSITION = re.compile(rb'^Content-Disposition: form-data; name="([^"]*)"(.*)$')
ATTRIBUTE = re.compile(rb'\s*([^=;\s]+)="([^"]*)"')


class FormError(Exception):
    pass


def parse_form(body):
    """Fields, and the file part or None, of a body in the SDK's layout."""
    opener = b"--" + BOUNDARY
    closing = b"--" + BOUNDARY + b"--"
    if not body.startswith(opener + b"\n"):
        raise FormError("body does not start with the boundary line")
    if not body.endswith(closing):
        raise FormError("body does not end with the closing line")
    fields = {}
    file_part = None
    pos = 0
    end = len(body) - len(closing)
    while pos < end:
        if not body.startswith(opener + b"\n", pos):
            raise FormError("expected a boundary line at %d" % pos)
        pos += len(opener) + 1
        header_end = body.find(b"\n\n", pos)
        if header_end < 0:
            raise FormError("part without a blank line after its header")
        header_lines = body[pos:header_end].split(b"\n")
        pos = header_end + 2
        match = DISPOSITION.match(header_lines[0])
        if not match:
            raise FormError("bad part header %r" % header_lines[0])
        name = match.group(1).decode("utf-8")
        attributes = {}
        for attr in ATTRIBUTE.finditer(match.group(2)):
            attributes[attr.group(1).decode("utf-8")] = attr.group(2).decode("utf-8")
        if "filename" in attributes:
            # The file part is always the last one: its bytes run up to LF + closing line.
            if len(header_lines) != 2 or not header_lines[1].startswith(b"Content-Type: "):
                raise FormError("file part without its content type")
            if end - 1 < pos or body[end - 1:end] != b"\n":
                raise FormError("file part not followed by LF and the closing line")
            file_part = {
                "field": name,
                "filename": attributes.pop("filename"),
                "attributes": attributes,
                "attribute_order": [a.group(1).decode("utf-8")
                                    for a in ATTRIBUTE.finditer(match.group(2))],
                "content_type": header_lines[1][len(b"Content-Type: "):].decode("utf-8"),
                "data": body[pos:end - 1],
            }
            pos = end
            break
        if len(header_lines) != 1:
            raise FormError("text part %s with extra header lines" % name)
        value_end = body.find(b"\n" + opener, pos)
        if value_end < 0:
            raise FormError("text part %s not ended" % name)
        fields[name] = body[pos:value_end].decode("utf-8")
        pos = value_end + 1
    if pos != end:
        raise FormError("bytes after the last part")
    return fields, file_part


def monitor_dir(app, *parts):
    path = app.path_in_data("monitor", *parts)
    os.makedirs(os.path.dirname(path) if parts else path, exist_ok=True)
    return path


def register(app):
    from stand_in import Response

    @app.route("POST", RECORD_PATH)
    def records(app, request):
        try:
            envelope = json.loads(gzip.decompress(request.body).decode("utf-8"))
            data = envelope["data"]
            if not isinstance(data, list) or not isinstance(envelope.get("header"), dict):
                raise ValueError("not an envelope")
        except (OSError, EOFError, ValueError, KeyError, TypeError) as error:
            return Response(400, ("bad batch: %s" % error).encode("utf-8"),
                            content_type="text/plain")
        lines = b"".join(json.dumps({"request": request.seq, "aid": request.query.get("aid", [""])[0],
                                     "record": record}, sort_keys=True).encode("utf-8") + b"\n"
                         for record in data)
        with app.lock:
            with open(monitor_dir(app, "records.jsonl"), "ab") as f:
                f.write(lines)
        return Response(204, b"", content_type=None)

    def upload(app, request, ok_status):
        entry = {"request": request.seq, "path": request.path}
        status = ok_status
        try:
            announced = request.headers.get("Content-Length")
            if announced is not None and int(announced) != len(request.body):
                raise FormError("announced %s bytes, got %d" % (announced, len(request.body)))
            fields, file_part = parse_form(request.body)
            entry["fields"] = fields
            if file_part is not None:
                data = file_part.pop("data")
                stored = "%06d.file" % request.seq
                with open(monitor_dir(app, "uploads", stored), "wb") as f:
                    f.write(data)
                file_part["stored"] = stored
                file_part["size"] = len(data)
                entry["file"] = file_part
        except (FormError, UnicodeDecodeError, ValueError) as error:
            entry["error"] = str(error)
            status = 400
        with open(monitor_dir(app, "uploads", "%06d.json" % request.seq), "w", encoding="utf-8") as f:
            json.dump(entry, f, indent=1, sort_keys=True)
        if status == 400:
            return Response(400, entry["error"].encode("utf-8"), content_type="text/plain")
        if status == 204:
            return Response(204, b"", content_type=None)
        return Response.json({"errno": 0, "message": "success"}, status)

    @app.route("POST", LOG_COLLECT_PATH)
    def log_collect(app, request):
        return upload(app, request, 200)

    @app.route("POST", FILE_PATHS)
    def file_upload(app, request):
        return upload(app, request, 204)
