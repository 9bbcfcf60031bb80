classdef QXRecording < handle
  % QXRecording  An open recording; made by qxopen.
  %
  %   rec.File   the file name given to qxopen
  %   rec.info   SampleRate (samples per second), Duration (stored seconds,
  %              -1 when unknown), StartTime and MeasureStartTime (UTC: a
  %              datetime where the environment has one, else a datenum),
  %              StartDays and MeasureStartDays (days as stored),
  %              StoringMode, MeasIndex, Version
  %
  %   close(rec) closes the file; clearing the last copy of rec closes it
  %   too. Any use of a closed recording raises qx:InvalidHandle.

  properties (SetAccess = private)
    File = '';
    info = struct();
  end
  properties (SetAccess = private, Hidden = true)
    Id = 0;   % the gateway's reader id; 0 once closed
  end

  methods
    function rec = QXRecording(file)
      if nargin < 1 || ~(ischar(file) || (isstring(file) && isscalar(file)))
        error('qx:BadArgument', 'qxopen takes a file name');
      end
      file = char(file);
      rec.Id = qx_call('open', file);
      rec.File = file;
      s = qx_call('info', rec.Id);
      s.StartTime = QXRecording.days_to_time(s.StartDays);
      s.MeasureStartTime = QXRecording.days_to_time(s.MeasureStartDays);
      rec.info = orderfields(s, {'SampleRate', 'Duration', 'StartTime', 'MeasureStartTime', ...
                                 'StartDays', 'MeasureStartDays', 'StoringMode', 'MeasIndex', 'Version'});
    end

    function close(rec)
      % close(rec)  Closes the recording; closing a closed one does nothing.
      if rec.Id ~= 0
        id = rec.Id;
        rec.Id = 0;
        qx_call('close', id);
      end
    end

    function delete(rec)
      % Closes without a method call: it also runs where the class's
      % methods are no longer resolved (Octave after clear functions).
      if rec.Id ~= 0
        id = rec.Id;
        rec.Id = 0;
        qxmex('close', id);
      end
    end

    function tf = isopen(rec)
      tf = rec.Id ~= 0;
    end

    function disp(rec)
      if rec.Id ~= 0
        state = 'open';
      else
        state = 'closed';
      end
      fprintf('  QXRecording (%s): %s\n', state, rec.File);
    end
  end

  methods (Static = true, Hidden = true)
    function t = days_to_time(days)
      % Days as stored count from 1899-12-30 (datenum 693960), in UTC.
      dn = days + 693960;
      if exist('datetime') ~= 0
        t = datetime(dn, 'ConvertFrom', 'datenum', 'TimeZone', 'UTC');
      else
        t = dn;
      end
    end
  end
end
