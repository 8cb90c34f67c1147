"""Monitoring service role: settings, cloud-command polls and cloud-command reports.

What a test puts in the data folder decides the answers:
    DATA/settings_answer   the exact bytes of the settings answer (default: a valid one)
    DATA/cloud_commands    the bytes of the next poll answer, served once and then renamed
                           to cloud_commands.served (default: no commands)
Status reports and the log files of cloud commands (POST /monitor/collect/c/cloudcontrol/
file, multipart) are kept as the file uploads of the record role are:
DATA/monitor/uploads/NNNNNN.json and NNNNNN.file; they are answered 200.
"""
import json
import os

from monitor_service import FormError, monitor_dir, parse_form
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
    def cloud_report(app, request):
        entry = {"request": request.seq, "path": request.path}
        try:
            fields, file_part = parse_form(request.body)
            entry["fields"] = fields
            if file_part is not None:
                stored = "%06d.file" % request.seq
                with open(monitor_dir(app, "uploads", stored), "wb") as f:
                    f.write(file_part.pop("data"))
                file_part["stored"] = stored
                entry["file"] = file_part
        except (FormError, UnicodeDecodeError) as error:
            entry["error"] = str(error)
        with open(monitor_dir(app, "uploads", "%06d.json" % request.seq), "w",
                  encoding="utf-8") as f:
            json.dump(entry, f, indent=1, sort_keys=True)
        if "error" in entry:
            return Response(400, entry["error"].encode("utf-8"), content_type="text/plain")
        return Response.json({"errno": 0, "message": "success"})
