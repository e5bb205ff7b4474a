#!/usr/bin/env python3
"""Validates JSON documents against a JSON Schema (draft 2020-12) with python3-jsonschema.

    schema_validate.py SCHEMA DOCUMENT...
    schema_validate.py SCHEMA --lines FILE    (FILE holds one JSON document a line)

Prints one line per document, "valid" or "invalid: <the first error's path and message>";
exits 0 when every line was printed, 3 when jsonschema is missing, 1 on any other trouble.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(3)

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
if sys.argv[2:3] == ["--lines"]:
    with open(sys.argv[3], encoding="utf-8") as f:
        documents = [json.loads(line) for line in f if line.strip()]
else:
    documents = []
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            documents.append(json.load(f))
for document in documents:
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    if errors:
        where = ".".join(str(p) for p in errors[0].absolute_path)
        print(f"invalid: {where}: {errors[0].message[:200]}")
    else:
        print("valid")
