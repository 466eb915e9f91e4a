#!/usr/bin/python
# Updates the Pelorix adapters of a host through the console program's JSON lines.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: firmware
short_description: Updates the firmware of the Corvane Pelorix adapters attached to a host
description:
  - Runs the console program (C(quellmark) on Linux, C(quellmark-cli.exe) on Windows) with
    C(--all --yes --json), which updates every attached Pelorix that needs it, side by side,
    and reads its JSON lines.
  - In check mode runs C(--check --json) instead, which only asks each adapter for its status
    and version; "changed" then says that an update would run.
  - Reports "changed" only when at least one unit was updated, and fails when any unit did
    not end updated or up to date, naming each such unit and why.
version_added: "0.1.0"
options:
  executable:
    description: The console program, a path or a name on the PATH.
    type: str
    default: quellmark
  simulate:
    description:
      - Runs against the program's built-in simulated adapters instead of real ones, with
        these C(KEY=VALUE,...) settings (C(units=3,2:version=V309)); an empty string takes
        the defaults. For rehearsals and tests.
    type: str
  result_dir:
    description: Where the result file and the update history go (the program's default otherwise).
    type: path
  fail_when_absent:
    description: Fails when no Pelorix is attached, instead of reporting nothing to do.
    type: bool
    default: false
attributes:
  check_mode:
    support: full
author:
  - Corvane support
"""

EXAMPLES = r"""
- name: Bring every Pelorix of the host up to date
  corvane.pelorix.firmware:
  register: pelorix

- name: Which hosts would update (no adapter is changed)
  corvane.pelorix.firmware:
  check_mode: true
"""

RETURN = r"""
units:
  description: One entry per attached adapter, in the program's order.
  returned: always
  type: list
  elements: dict
  contains:
    name:
      description: The unit's name (its USB port, else its serial).
      type: str
    result:
      description:
        - C(updated), C(up-to-date), C(failed), C(not-responding), C(not-found), C(declined),
          C(interrupted), C(held), C(other-product), C(not-updated); in check mode
          C(needs-update), C(up-to-date), C(finish-interrupted-update), C(other-product),
          C(unknown).
      type: str
    reason:
      description: Why, in words, for every result but C(updated) and C(up-to-date).
      type: str
    exit_code:
      description: The exit code the unit alone would have given (not in check mode).
      type: int
    version:
      description: The firmware version the adapter reported at the look (null if none).
      type: str
exit_code:
  description:
    - The console program's exit code (not C(rc), which Ansible takes as a failure when it is
      not 0, and C(--check) ends with 8 when an update would run).
  returned: always
  type: int
"""

import json

from ansible.module_utils.basic import AnsibleModule

# The console program's exit codes (its --help lists them).
EXIT_DONE = 0
EXIT_NO_ADAPTER = 3
EXIT_BUNDLE_ERROR = 4
EXIT_UPDATE_NEEDED = 8

# Why a unit's result is not a success, for a result object that carries no reason of its own.
RESULT_REASONS = {
    "failed": "the update started and did not succeed",
    "not-responding": "the adapter stopped answering",
    "not-found": "the adapter was not found when its update was to run",
    "declined": "an update was offered and not applied",
    "interrupted": "the run was stopped",
    "held": "another program holds the adapter; nothing was sent to it",
    "other-product": "another product; left alone",
    "not-updated": "plugged in after the look; run again to update it",
}
GOOD_RESULTS = ("updated", "up-to-date", "other-product")

CHECK_RESULTS = {
    "update": "needs-update",
    "none": "up-to-date",
    "finish": "finish-interrupted-update",
    "other-product": "other-product",
    "unknown": "unknown",
}
CHECK_REASONS = {
    "finish": "left in its boot loader by an interrupted update",
    "other-product": "another product; left alone",
}


def read_objects(stdout):
    """The JSON objects of the program's stdout, and the lines that were none."""
    objects, stray = [], []
    for line in stdout.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            value = json.loads(line)
        except ValueError:
            stray.append(line)
            continue
        if isinstance(value, dict) and value.get("schema") == 1:
            objects.append(value)
        else:
            stray.append(line)
    return objects, stray


def looked_at(objects):
    return {o.get("name"): o for o in objects if o.get("type") == "adapter"}


def check_units(objects):
    units = []
    for name, adapter in looked_at(objects).items():
        action = adapter.get("action", "unknown")
        unit = {
            "name": name,
            "result": CHECK_RESULTS.get(action, action),
            "version": adapter.get("version"),
        }
        if action in CHECK_REASONS:
            unit["reason"] = CHECK_REASONS[action]
        elif action == "unknown":
            unit["reason"] = "the adapter's state is unknown (%s)" % adapter.get("mode", "?")
        units.append(unit)
    return units


def update_units(objects):
    versions = {n: a.get("version") for n, a in looked_at(objects).items()}
    units = []
    for o in objects:
        if o.get("type") != "result":
            continue
        result = o.get("result", "")
        unit = {
            "name": o.get("name"),
            "result": result,
            "exit_code": o.get("exitCode"),
            "version": versions.get(o.get("name")),
        }
        reason = o.get("reason") or RESULT_REASONS.get(result)
        if result not in ("updated", "up-to-date") and reason:
            unit["reason"] = reason
        if o.get("recorded") is False:
            unit["recorded"] = False
        units.append(unit)
    return units


def main():
    module = AnsibleModule(
        argument_spec=dict(
            executable=dict(type="str", default="quellmark"),
            simulate=dict(type="str"),
            result_dir=dict(type="path"),
            fail_when_absent=dict(type="bool", default=False),
        ),
        supports_check_mode=True,
    )
    p = module.params
    program = module.get_bin_path(p["executable"], required=False) or p["executable"]
    args = [program, "--check" if module.check_mode else "--all", "--json"]
    if not module.check_mode:
        args.append("--yes")
    if p["simulate"] is not None:
        args.append("--simulate=" + p["simulate"] if p["simulate"] else "--simulate")
    if p["result_dir"] and not module.check_mode:
        args.append("--result-dir=" + p["result_dir"])

    try:
        rc, stdout, stderr = module.run_command(args)
    except OSError as e:
        module.fail_json(msg="cannot run %s: %s" % (program, e), units=[])
    objects, stray = read_objects(stdout)
    result = dict(changed=False, exit_code=rc, cmd=args, stderr=stderr)

    if rc == EXIT_NO_ADAPTER:
        result["units"] = []
        result["msg"] = "no Pelorix adapter is attached"
        if p["fail_when_absent"]:
            module.fail_json(**result)
        module.exit_json(**result)
    if rc == EXIT_BUNDLE_ERROR:
        result["units"] = []
        result["msg"] = "the firmware %s carries is unusable; nothing was sent" % program
        module.fail_json(**result)

    if module.check_mode:
        units = check_units(objects)
        result["units"] = units
        if rc not in (EXIT_DONE, EXIT_UPDATE_NEEDED) or stray:
            result["msg"] = "the check did not complete (exit code %d): %s" % (
                rc, "; ".join("%s: %s" % (u["name"], u["reason"]) for u in units
                              if u["result"] == "unknown") or stderr.strip() or "; ".join(stray))
            module.fail_json(**result)
        result["changed"] = rc == EXIT_UPDATE_NEEDED
        waiting = [u["name"] for u in units if u["result"] in ("needs-update", "finish-interrupted-update")]
        result["msg"] = ("would update %s" % ", ".join(waiting)) if waiting else "every unit is up to date"
        module.exit_json(**result)

    units = update_units(objects)
    result["units"] = units
    result["changed"] = any(u["result"] == "updated" for u in units)
    bad = [u for u in units if u["result"] not in GOOD_RESULTS]
    if bad or rc != EXIT_DONE or not units:
        if bad:
            result["msg"] = "%d of %d units failed: %s" % (
                len(bad), len(units),
                "; ".join("%s: %s (%s)" % (u["name"], u["result"], u.get("reason", "")) for u in bad))
        else:
            result["msg"] = "the console program ended with exit code %d: %s" % (
                rc, stderr.strip().splitlines()[-1] if stderr.strip() else "; ".join(stray) or "no result")
        module.fail_json(**result)
    updated = [u["name"] for u in units if u["result"] == "updated"]
    result["msg"] = ("updated %s" % ", ".join(updated)) if updated else "every unit is up to date"
    module.exit_json(**result)


if __name__ == "__main__":
    main()
