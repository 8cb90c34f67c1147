"""Settings, cloud-command and cloud-command status endpoints of the monitoring stand-in.

What a test puts in the data folder decides the answers:
    DATA/settings_answer      the exact bytes of the settings answer (default: a valid one)
    DATA/cloud_commands       the bytes of the next poll answer; served once, then renamed
                              to cloud_commands.served (default: no commands)
What arrives at the status and file endpoint is unpacked:
    DATA/cloudcontrol/NNNNNN/fields.json   the text fields of one multipart body
    DATA/cloudcontrol/NNNNNN/files/<name>  its file part, with fields.json's "file" naming
                                           the field, the attributes and the file name
"""
import json
import os
import re

from stand_in import Response

DEFAULT_SETTINGS = {
    "status": "ok",
    "ret": {
        "general": {"report_interval": 60, "max_report_size": 5},
        "custom_event_settings": {"enable_open": True},
        "custom_log_settings": {"enable_open": True},
        "network_monitor_settings": {"enable_open": True},
        "settings_conf": {"settings_interval": 1200},
    },
}
NO_COMMANDS = {"configs": {"cloud_commands": []}}


def parse_multipart(content_type, body):
    """Text fields and file parts of the SDK's multipart bodies (LF line ends)."""
    match = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not match:
        raise ValueError("no boundary in %r" % content_type)
    delimiter = b"--" + match.group(1).encode("ascii")
    if not body.rstrip(b"\r\n").endswith(delimiter + b"--"):
        raise ValueError("no closing line")
    fields, files = {}, []
    for part in body.split(delimiter)[1:-1]:
        part = part[1:] if part.startswith(b"\n") else part
        head, _, content = part.partition(b"\n\n")
        if content.endswith(b"\n"):
            content = content[:-1]
        attributes = dict(re.findall(r'(\w+)="([^"]*)"', head.decode("utf-8")))
        if "filename" in attributes:
            files.append({"attributes": attributes, "content": content})
        else:
            fields[attributes.get("name", "")] = content.decode("utf-8")
    return fields, files


def register(app):
    @app.route("GET", r"/monitor_pc/settings/api/settings_v2")
    def settings(app, request):
        path = app.path_in_data("settings_answer")
        if os.path.exists(path):
            with open(path, "rb") as f:
                return Response(200, f.read())
        return Response.json(DEFAULT_SETTINGS)

    @app.route("GET", r"/monitor/collect/c/cloudcontrol/get")
    def cloud_commands(app, request):
        path = app.path_in_data("cloud_commands")
        with app.lock:
            if os.path.exists(path):
                with open(path, "rb") as f:
                    body = f.read()
                os.replace(path, path + ".served")
                return Response(200, body)
        return Response.json(NO_COMMANDS)

    @app.route("POST", r"/monitor/collect/c/cloudcontrol/file")
    def cloud_status(app, request):
        fields, files = parse_multipart(request.headers.get("Content-Type"), request.body)
        folder = app.path_in_data("cloudcontrol", "%06d" % request.seq)
        os.makedirs(os.path.join(folder, "files"), exist_ok=True)
        entry = {"fields": fields, "files": []}
        for part in files:
            name = os.path.basename(part["attributes"]["filename"].replace("\\", "/"))
            with open(os.path.join(folder, "files", name), "wb") as f:
                f.write(part["content"])
            entry["files"].append(part["attributes"])
        with open(os.path.join(folder, "fields.json"), "w", encoding="utf-8") as f:
            json.dump(entry, f, indent=1)
        return Response.json({"code": 0, "message": "success"})

