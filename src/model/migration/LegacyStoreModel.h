#pragma once

class ManagedObjectModel;

// The entity model of the first version's stores, for reading them: "Scans" (the scans,
// with the kind as text and the router of a network scan), "Device" (hosts with their last
// ping time, activity dates, DNS name and history as plain attributes), "Rule", "Action"
// and "Port". Objects of this model are plain ManagedObjects.
//
//   Scans:  name, type, IPFrom, IPTo, routerMAC, routerIP (texts); devices -> Device*
//   Device: sshPort, telnetPort (integers); sshUsername, telnetUsername, history,
//           bonjourName, ip, mac, name, netbiosName, modelID, function, imageName, dnsName
//           (texts); pingTime (real); lastActivity, firstActivity (dates);
//           scan -> Scans; ports -> Port* (inverse devices)
//   Rule:   descriptionString, predicateString (texts); eventTrigger, viewPosition
//           (integers); isActive, onlyMonitoringHosts (Booleans); actions -> Action*
//   Action: type, valueString, valueString2, valueString3 (texts); isActive, valueBoolean
//           (Booleans); valueDouble (real); valueInteger (integer); rule -> Rule
//   Port:   number (integer); devices -> Device*
const ManagedObjectModel &legacyManagedObjectModel();
